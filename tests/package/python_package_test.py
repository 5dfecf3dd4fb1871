"""python_package_test.py SOURCE_DIR WORK_DIR

The Python package as a user installs it, offline: a fresh virtual
environment (with the system's site packages, for Debian's setuptools and
wheel), the wheel built from SOURCE_DIR/python by pip, installed from the
file, then python_installed_check.py run by the environment's Python from a
folder outside the source tree, with no variable that points at the library.
"""

import os
import shutil
import subprocess
import sys
import venv
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def run(command, **kwargs):
    print("+", " ".join(str(c) for c in command), flush=True)
    subprocess.run([str(c) for c in command], check=True, **kwargs)


def main(source, work):
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    env_dir = work / "venv"
    venv.create(env_dir, system_site_packages=True, with_pip=False)
    python = env_dir / ("Scripts/python.exe" if os.name == "nt" else "bin/python")
    # setuptools' build folders in WORK_DIR, not in the source tree.
    setup_cfg = work / "setup.cfg"
    setup_cfg.write_text(f"[build]\nbuild_base = {work / 'build'}\n"
                         f"[egg_info]\negg_base = {work}\n")
    env = dict(os.environ, DIST_EXTRA_CONFIG=str(setup_cfg), PIP_NO_INDEX="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1")
    for variable in ("PYTHONPATH", "MM_MAP_LIBRARY", "PYTHONHOME"):
        env.pop(variable, None)
    # The venv's own pip is the system's, run by the venv's Python.
    run([python, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
         "-w", work / "dist", source / "python"], env=env)
    wheel, = (work / "dist").glob("mm_map-*.whl")
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
    native = {"mm_map/libmm_map.so.1", "mm_map/libhashkit.so.1", "mm_map/libsysident.so.1"}
    missing = (native | {"mm_map/LICENSE", "mm_map/__init__.py"}) - names
    if missing:
        sys.exit(f"{wheel.name} lacks {sorted(missing)}")
    if os.name != "nt":
        unpacked = work / "unpacked"
        with zipfile.ZipFile(wheel) as archive:
            archive.extractall(unpacked, native)
        run(["sh", HERE.parent / "support" / "check_run_paths.sh", unpacked])
    run([python, "-m", "pip", "install", wheel], env=env)

    outside = work / "run"
    outside.mkdir()
    check = outside / "installed_check.py"
    shutil.copy(HERE / "python_installed_check.py", check)
    run([python, "-B", check, env_dir], cwd=outside, env=env)
    check_build_without_wheel(python, source, env)


def check_build_without_wheel(python, source, env):
    """A Python whose setuptools needs the wheel package, which it lacks (as
    a pyenv one offline), says what to do instead of failing on an import."""
    blocked = ("import runpy, sys\n"
               "for name in ('wheel', 'wheel.bdist_wheel', 'setuptools.command.bdist_wheel'):\n"
               "    sys.modules[name] = None\n"
               "sys.argv = ['setup.py', '--version']\n"
               "runpy.run_path('setup.py', run_name='__main__')\n")
    result = subprocess.run([str(python), "-c", blocked], cwd=source / "python", env=env,
                            capture_output=True, text=True)
    if result.returncode == 0 or "/usr/bin/python3 -m venv" not in result.stderr \
            or "Traceback" in result.stderr:
        sys.exit(f"a build without the wheel package does not say what to do:\n{result.stderr}")
    print("a build without the wheel package says:", result.stderr.strip())


if __name__ == "__main__":
    main(Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve())
