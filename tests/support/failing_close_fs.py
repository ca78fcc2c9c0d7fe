# SPDX-License-Identifier: ISC
# A FUSE file system of regular files in memory that takes every write but
# fails the next close of a written file with EIO, as NFS and FUSE file
# systems may when written data could not be stored after all. Used by
# tests/close_failure.sh.
#   python3 failing_close_fs.py MOUNTPOINT -f -s
import errno
import stat

import fuse

fuse.fuse_python_api = (0, 2)


class failing_close_fs(fuse.Fuse):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.files = {}
        self.written = set()

    def getattr(self, path):
        status = fuse.Stat()
        if path == "/":
            status.st_mode = stat.S_IFDIR | 0o755
            status.st_nlink = 2
            return status
        if path not in self.files:
            return -errno.ENOENT
        status.st_mode = stat.S_IFREG | 0o644
        status.st_nlink = 1
        status.st_size = len(self.files[path])
        return status

    def readdir(self, path, offset):
        for name in [".", ".."] + [p[1:] for p in self.files]:
            yield fuse.Direntry(name)

    def mknod(self, path, mode, device):
        self.files[path] = b""
        return 0

    def open(self, path, flags):
        return 0 if path in self.files else -errno.ENOENT

    def truncate(self, path, size):
        self.files[path] = self.files[path][:size]
        return 0

    def read(self, path, size, offset):
        return self.files[path][offset:offset + size]

    def write(self, path, data, offset):
        old = self.files[path]
        self.files[path] = old[:offset] + data + old[offset + len(data):]
        self.written.add(path)
        return len(data)

    # Called on every close of a descriptor for the file.
    def flush(self, path):
        if path not in self.written:
            return 0
        self.written.discard(path)
        return -errno.EIO


if __name__ == "__main__":
    server = failing_close_fs(dash_s_do="setsingle")
    server.parse(errex=1)
    server.main()
