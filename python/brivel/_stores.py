# SPDX-License-Identifier: BSD-3-Clause
"""A zarr store written complete or not at all: the guard that keeps tasks still running from
writing into a store given up."""

from __future__ import annotations

import collections.abc
import os
import shutil
import threading
from typing import Any


# Stores whose writing was given up in this process: a task still running when another failed
# writes nothing more into them once they are removed. Writes run at once, counted, so that
# giving a store up waits for those under way.
_abandoned: set = set()
_writes = {"under way": 0}
_writes_changed = threading.Condition()


class _GuardedStore(collections.abc.MutableMapping):
    """A zarr directory store that refuses writes once its writing is given up."""

    def __init__(self, path: str) -> None:
        import zarr  # type: ignore[import]

        self.path = os.path.abspath(path)
        self._store = zarr.storage.DirectoryStore(self.path)

    def __getitem__(self, key: Any) -> Any:
        return self._store[key]

    def __setitem__(self, key: Any, value: Any) -> None:
        with _writes_changed:
            if self.path in _abandoned:
                raise RuntimeError(f"writing {self.path} was given up")
            _writes["under way"] += 1
        try:
            self._store[key] = value
        finally:
            with _writes_changed:
                _writes["under way"] -= 1
                _writes_changed.notify_all()

    def __delitem__(self, key: Any) -> None:
        del self._store[key]

    def __iter__(self) -> Any:
        return iter(self._store)

    def __len__(self) -> int:
        return len(self._store)


def _abandon(path: str) -> None:
    with _writes_changed:
        _abandoned.add(os.path.abspath(path))
        _writes_changed.wait_for(lambda: _writes["under way"] == 0, timeout=60)
    shutil.rmtree(path, ignore_errors=True)
