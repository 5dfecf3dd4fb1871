"""check_python_constants.py HEADER: the Python package's constants agree
with the public header (mem_map_capi.h) they are taken from.

  - mm_map.constants holds every mode bit, open flag and status of HEADER
    with its value, and no other; each status has its name;
  - the header's list of statuses (MMAP_STATUSES), from which the C++
    wrapper's names come, names each status it defines once, and nothing
    else.

Each disagreement is named. The check is also run on copies of the header
with one entry changed, which it must refuse. Run with the package on
PYTHONPATH."""

import re
import sys

import mm_map
from mm_map import constants


def header_constants(header):
    values = {}
    for name, value in re.findall(r"^#define (MMAP_(?:MODE|OPEN|OK|ERR)\w*) +\(?(-?(?:0x)?[0-9a-fA-F]+)u?\)?",
                                  header, re.MULTILINE):
        values[name] = int(value, 0)
    return values


def is_status(name):
    return name == "MMAP_OK" or name.startswith("MMAP_ERR_")


def listed_statuses(header):
    listing = re.search(r"^#define MMAP_STATUSES\(X\)((?:.*\\\n)*.*)$", header, re.MULTILINE)
    return re.findall(r"X\((\w+)\)", listing.group(1)) if listing else []


def check(header):
    problems = []
    values = header_constants(header)
    python = {name: value for name, value in vars(constants).items()
              if re.fullmatch(r"[A-Z][A-Z_]*", name)}
    for c_name, value in values.items():
        name = c_name[len("MMAP_"):]
        if python.get(name) != value:
            problems.append(f"mm_map.constants.{name} is {python.get(name)}, "
                            f"the header's {c_name} {value}")
        elif getattr(mm_map, name, None) != value:
            problems.append(f"mm_map does not export {name}")
        if is_status(c_name) and constants.status_name(value) != c_name:
            problems.append(f"mm_map.status_name({value}) is not {c_name}")
    problems += [f"mm_map.constants.{name} is not in the header"
                 for name in python if "MMAP_" + name not in values]
    listed = listed_statuses(header)
    defined = [name for name in values if is_status(name)]
    problems += [f"MMAP_STATUSES lacks {name}" for name in defined if name not in listed]
    problems += [f"MMAP_STATUSES lists {name} {listed.count(name)} times, or it is no status"
                 for name in sorted(set(listed)) if listed.count(name) != 1 or name not in defined]
    return problems


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        header = f.read()
    problems = check(header)
    # A check that cannot fail proves nothing: one entry changed in a copy
    # of the header must be refused, by its name.
    changed = [
        ("MMAP_ERR_MAP_VIEW", header.replace("MMAP_ERR_MAP_VIEW (-13)", "MMAP_ERR_MAP_VIEW (-16)")),
        ("MMAP_ERR_NO_NAME", header.replace("X(MMAP_ERR_NO_NAME)", "")),
    ]
    for name, copy in changed:
        if copy == header or not any(name in problem for problem in check(copy)):
            problems.append(f"the check accepts a copy in which {name} was changed")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print("mm_map.constants agrees with the header, whose list names each status")
    return 0


if __name__ == "__main__":
    sys.exit(main())
