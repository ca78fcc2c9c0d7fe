# SPDX-License-Identifier: ISC
# A FUSE file system of two files, for tests/fuse_faults.sh: export.ldif
# holds the bytes of the file named by $STALLING_FS_EXPORT, but a read of
# any byte past the first MiB never returns, as on a stalled network file
# system; out takes no write, answering EAGAIN to each, while poll (which
# the file system leaves to the kernel) calls it ready.
#   STALLING_FS_EXPORT=FILE python3 stalling_fs.py MOUNTPOINT -f
import errno
import os
import stat
import threading

import fuse

fuse.fuse_python_api = (0, 2)

served = 1 << 20


class stalling_fs(fuse.Fuse):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        with open(os.environ["STALLING_FS_EXPORT"], "rb") as export:
            self.export = export.read()
        self.never = threading.Event()

    def getattr(self, path):
        status = fuse.Stat()
        if path == "/":
            status.st_mode = stat.S_IFDIR | 0o755
            status.st_nlink = 2
        elif path in ("/export.ldif", "/out"):
            status.st_mode = stat.S_IFREG | 0o644
            status.st_nlink = 1
            status.st_size = len(self.export) if path == "/export.ldif" else 0
        else:
            return -errno.ENOENT
        return status

    def readdir(self, path, offset):
        for name in [".", "..", "export.ldif", "out"]:
            yield fuse.Direntry(name)

    # Direct reads and writes: each reaches the file system as it is made,
    # not through the page cache and its read-ahead.
    def open(self, path, flags):
        if path not in ("/export.ldif", "/out"):
            return -errno.ENOENT
        return fuse.FuseFileInfo(direct_io=True)

    def truncate(self, path, size):
        return 0

    def read(self, path, size, offset):
        if offset + size > served:
            self.never.wait()
        return self.export[offset:offset + size]

    def write(self, path, data, offset):
        return -errno.EAGAIN


if __name__ == "__main__":
    server = stalling_fs()
    server.multithreaded = True
    server.parse(errex=1)
    server.main()
