"""check_python_tables.py HEADER WINDOWS_H LAYER_SRC: the Python package's
copies agree with the C sources they are taken from.

  - mm_map.constants holds every mode bit, open flag and status of HEADER
    (mem_map_capi.h) with its value, and no other; each status has its name;
  - mm_map._system_codes holds the text of every code of the layer's list of
    messages (LAYER_SRC/messages.c, the codes' values from WINDOWS_H), and no
    other, and finds the code (or for a note whose code comes from an errno,
    that errno) again in every note the layer's sources record.

Each disagreement is named. The check is also run on copies with one entry
changed, which it must refuse. Run with the package on PYTHONPATH."""

import errno
import os
import re
import sys

import mm_map
from mm_map import _system_codes, constants

C_STRINGS = r'((?:"(?:[^"\\]|\\.)*"\s*)+)'
CONVERSION = re.compile(r"%[-+ #0-9.]*(?:ll|l|z|h)?[a-zA-Z]")


def c_string(literals):
    """The text of adjacent C string literals (only the escapes used)."""
    text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
    return text.replace(r"\r", "\r").replace(r"\n", "\n").replace(r"\"", '"').replace("\\\\", "\\")


def header_constants(header):
    values = {}
    for name, value in re.findall(r"^#define (MMAP_(?:MODE|OPEN|OK|ERR)\w*) +\(?(-?(?:0x)?[0-9a-fA-F]+)u?\)?",
                                  header, re.MULTILINE):
        values[name] = int(value, 0)
    return values


def constant_problems(header):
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
        if (c_name == "MMAP_OK" or c_name.startswith("MMAP_ERR_")) \
                and constants.status_name(value) != c_name:
            problems.append(f"mm_map.status_name({value}) is not {c_name}")
    problems += [f"mm_map.constants.{name} is not in the header"
                 for name in python if "MMAP_" + name not in values]
    return problems


def layer_messages(windows_h, messages_c):
    codes = {name: int(value) for name, value in
             re.findall(r"^#define (ERROR_\w+) (\d+)", windows_h, re.MULTILINE)}
    return {codes[name]: (name, c_string(text).rstrip("\r\n"))
            for name, text in re.findall(r"\{(ERROR_\w+), " + C_STRINGS + r"\}", messages_c)}, codes


def message_problems(windows_h, messages_c, layer_sources):
    messages, codes = layer_messages(windows_h, messages_c)
    problems = []
    copy = _system_codes.LAYER_MESSAGES
    for code, (name, text) in sorted(messages.items()):
        if copy.get(code) != text:
            problems.append(f"_system_codes.LAYER_MESSAGES[{code}] is {copy.get(code)!r}, "
                            f"the layer's {name} {text!r}")
    problems += [f"_system_codes.LAYER_MESSAGES has {code}, which the layer's messages lack"
                 for code in copy if code not in messages]
    # Every insert of a note stands as the text of an errno, which is what a
    # note whose code comes from an errno ends with.
    sample = os.strerror(errno.ENOENT)
    for source, text in layer_sources.items():
        for code_name, literals in re.findall(r"w32p_error_note\(\s*(\w+),\s*" + C_STRINGS, text):
            note = CONVERSION.sub(sample, c_string(literals))
            found = _system_codes.system_error(note)
            if code_name in codes:
                agrees = found[0] == codes[code_name]
            else:
                # A code set at run time: the note is read as some code, or
                # as the errno it ends with.
                agrees = found[0] is not None or found[1] == errno.ENOENT
            if not agrees:
                problems.append(f"_system_codes reads the note of {source} {note!r} as "
                                f"(code, errno) {found}, not {code_name}")
    return problems


def check(header, windows_h, messages_c, layer_sources):
    return constant_problems(header) + message_problems(windows_h, messages_c, layer_sources)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    header_path, windows_h_path, layer_src = sys.argv[1:4]
    header, windows_h = read(header_path), read(windows_h_path)
    layer_sources = {name: read(os.path.join(layer_src, name))
                     for name in sorted(os.listdir(layer_src)) if name.endswith(".c")}
    messages_c = layer_sources["messages.c"]
    problems = check(header, windows_h, messages_c, layer_sources)
    # A check that cannot fail proves nothing: one entry changed in a copy
    # of each source must be refused, by its name.
    noted = next(name for name, text in layer_sources.items()
                 if "w32p_error_note(ERROR_COMMITMENT_LIMIT," in text)
    changed = [
        ("ERROR_DISK_FULL", header, windows_h,
         messages_c.replace('"The disk is full.', '"The disk is quite full.'), layer_sources),
        ("MMAP_ERR_MAP_VIEW", header.replace("MMAP_ERR_MAP_VIEW (-13)", "MMAP_ERR_MAP_VIEW (-16)"),
         windows_h, messages_c, layer_sources),
        (noted, header, windows_h, messages_c,
         dict(layer_sources, **{noted: layer_sources[noted].replace(
             "w32p_error_note(ERROR_COMMITMENT_LIMIT,", "w32p_error_note(ERROR_DISK_FULL,")})),
    ]
    for name, *sources in changed:
        if not any(name in problem for problem in check(*sources)):
            problems.append(f"the check accepts a copy in which {name} was changed")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print("mm_map.constants and mm_map._system_codes agree with the header and the layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
