"""run_checks.py BENCH_DIR: bench/run.py's reading of rounds and its count
of jobs, without running any benchmark."""

import os
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1))
import run  # noqa: E402  (bench/run.py, found through the path above)


class ReadingTest(unittest.TestCase):
    def test_two_speeds_are_bimodal_one_speed_with_noise_is_not(self):
        steady = [1.0, 1.02, 0.98, 1.05, 0.97, 1.01, 1.03, 0.99, 1.0, 1.04]
        self.assertFalse(run.bimodal(steady))
        self.assertTrue(run.bimodal([0.26] * 4 + [0.28, 0.27] + [1.8, 1.85, 1.79, 1.9]))
        # One stray round is no second group.
        self.assertFalse(run.bimodal(steady + [7.2]))
        self.assertFalse(run.bimodal([1.0, 3.0]))

    def test_a_figure_gives_its_cases_medians_and_flags_two_speeds(self):
        # The case of the sequential read: the quotients' median says 0.91
        # while the medians of the cases are 17.9 and 64 us.
        direct = [17.9e3] * 9
        library = [17.0e3, 18.1e3, 19.0e3, 64.0e3, 64.5e3, 65.0e3, 66.0e3, 64.2e3, 63.8e3]
        want = run.Wanted("read", "part", "library", "direct", (">=", 0.9))
        entry = run.figure(want, {"part": {"library": library, "direct": direct}})
        self.assertEqual(entry["medians_ns"], [64000.0, 17900.0])
        self.assertEqual(entry["bimodal"], ["rounds", "library"])
        self.assertEqual(run.medians_text(entry), "64.00 us / 17.90 us")
        self.assertEqual(run.bimodal_text(entry), "BIMODAL: rounds, library")


@unittest.skipUnless(hasattr(os, "sched_setaffinity"), "no CPU affinity here")
class JobsTest(unittest.TestCase):
    def test_jobs_follow_the_cpus_this_process_may_run_on(self):
        before = os.sched_getaffinity(0)
        self.addCleanup(os.sched_setaffinity, 0, before)
        os.sched_setaffinity(0, {min(before)})
        self.assertEqual(run.usable_cpus(), 1)


if __name__ == "__main__":
    unittest.main()
