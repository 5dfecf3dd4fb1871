"""The exception of a failed open."""

from .constants import status_name


class MmapError(OSError):
    """An open that failed: the library's status, its name and the system's
    text (the empty string when the library recorded none)."""

    def __init__(self, status, system_text, target):
        self.status = status
        self.status_name = status_name(status)
        self.system_text = system_text
        text = system_text.strip() or "no system text"
        super().__init__(f"cannot open {target}: {self.status_name} ({status}): {text}")

    def __str__(self):
        return self.args[0]
