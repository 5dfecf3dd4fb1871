"""check_python_names.py NAMES: the Python package declares a prototype for
each function listed in NAMES (one a line, generated from the public header)
and for no other. Run with the package on PYTHONPATH and MM_MAP_LIBRARY set."""

import sys

import mm_map


def declared_functions(library):
    # ctypes keeps each function it was asked for as an attribute of the
    # library; the loader asks for exactly those it gives a prototype.
    return {name for name, value in vars(library).items()
            if not name.startswith("_") and getattr(value, "argtypes", None) is not None}


def main():
    with open(sys.argv[1], encoding="ascii") as names_file:
        listed = set(names_file.read().split())
    declared = declared_functions(mm_map.library())
    where = f"the Python loader ({mm_map.__path__[0]})"
    problems = [f"{where} declares no prototype for {name}" for name in sorted(listed - declared)]
    problems += [f"{where} declares {name}, which {sys.argv[1]} does not list"
                 for name in sorted(declared - listed)]
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"the Python loader declares the {len(listed)} functions of {sys.argv[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
