# SPDX-License-Identifier: BSD-3-Clause
"""Files the package writes (streams, curves): whole or not at all, with the user's umask."""

from __future__ import annotations

import contextlib
import errno
import os
from typing import Any, Union

# A file's name, as os.fspath takes it.
FilePath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def file_path(path: Any, name: str) -> Union[str, bytes]:
    """A file's name as the system takes it: a str, bytes or an os.PathLike."""
    try:
        return os.fspath(path)
    except TypeError:
        raise TypeError(f"{name} must be a path (str, bytes or os.PathLike); got "
                        f"{path!r}") from None


# Windows opens files as text unless told otherwise.
_WRITE_FLAGS = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)


def write_whole(target: Union[str, bytes], data: bytes) -> None:
    """Write `data` to the file `target` whole or not at all: into a new file beside it,
    flushed to the disk, then renamed over it. The new file gets the mode any program's
    new file gets (0o666 less the umask, which the system applies: the process-wide umask
    is never read or changed), an existing one at `target` included. Any failure, an
    interrupt included, removes the temporary file; an OSError names `target`."""
    try:
        _write_beside(os.fsdecode(target), data)
    except OSError as error:
        # The temporary name means nothing to the caller: the error names the file asked for.
        if error.errno is None:
            raise
        raise OSError(error.errno, error.strerror, target) from None


def _write_beside(path: str, data: bytes) -> None:
    folder = os.path.dirname(path)
    for _ in range(100):
        temporary = os.path.join(folder, f".brivel-{os.urandom(6).hex()}.part")
        try:
            descriptor = os.open(temporary, _WRITE_FLAGS, 0o666)
            break
        except FileExistsError:
            pass
    else:
        raise FileExistsError(errno.EEXIST, "no free temporary name beside the file")
    replaced = False
    try:
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(descriptor, view):]
            os.fsync(descriptor)
        finally:
            os.close(descriptor)
        os.replace(temporary, path)
        replaced = True
    finally:
        if not replaced:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
