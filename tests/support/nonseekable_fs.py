# SPDX-License-Identifier: ISC
# A FUSE file system of one file, for tests/nonseekable_input.sh:
# export.ldif holds the bytes of the file named by $NONSEEKABLE_FS_EXPORT,
# and every open of it is answered non-seekable, so the kernel refuses
# pread(2) and lseek(2) on it (ESPIPE) while read(2) works, as for some
# network and archive file systems. The library bindings cannot answer an
# open that way, so this speaks the kernel's FUSE protocol on /dev/fuse
# itself: the few requests a stat, an open and reads make, ENOSYS to the
# rest. Needs root. Runs until the mount point is unmounted.
#   NONSEEKABLE_FS_EXPORT=FILE python3 nonseekable_fs.py MOUNTPOINT
import ctypes
import errno
import os
import stat
import struct
import sys

LOOKUP, FORGET, GETATTR, OPEN, READ, RELEASE, FLUSH, INIT = 1, 2, 3, 14, 15, 18, 25, 26
INTERRUPT, DESTROY, BATCH_FORGET = 36, 38, 42
FOPEN_NONSEEKABLE = 1 << 2
ROOT, FILE = 1, 2

in_header = struct.Struct("<IIQQIIIHH")
out_header = struct.Struct("<IiQ")
# ino size blocks atime mtime ctime atimensec mtimensec ctimensec mode
# nlink uid gid rdev blksize flags
attr = struct.Struct("<QQQQQQIIIIIIIIII")


def attributes(node, size):
    mode = stat.S_IFDIR | 0o755 if node == ROOT else stat.S_IFREG | 0o444
    return attr.pack(node, size, (size + 511) // 512, 0, 0, 0, 0, 0, 0, mode, 1, 0, 0, 0, 4096, 0)


def main():
    mount_point = sys.argv[1]
    with open(os.environ["NONSEEKABLE_FS_EXPORT"], "rb") as export:
        data = export.read()
    device = os.open("/dev/fuse", os.O_RDWR)
    libc = ctypes.CDLL(None, use_errno=True)
    options = f"fd={device},rootmode=40000,user_id=0,group_id=0,allow_other".encode()
    if libc.mount(b"nonseekable_fs", mount_point.encode(), b"fuse.nonseekable_fs", 0, options) != 0:
        sys.exit(f"nonseekable_fs: mount: {os.strerror(ctypes.get_errno())}")

    def reply(unique, error=0, body=b""):
        os.write(device, out_header.pack(out_header.size + len(body), -error, unique) + body)

    while True:
        try:
            request = os.read(device, (1 << 20) + 4096)
        except OSError as failure:
            if failure.errno in (errno.EINTR, errno.EAGAIN, errno.ENOENT):
                continue
            return  # ENODEV: unmounted
        _, opcode, unique, node, *_ = in_header.unpack_from(request)
        argument = request[in_header.size:]
        if opcode == INIT:
            major, minor, _, _ = struct.unpack_from("<IIII", argument)
            # major minor max_readahead flags max_background
            # congestion_threshold max_write time_gran max_pages
            # map_alignment flags2, then unused words
            reply(unique, body=struct.pack("<IIIIHHIIHHI7I", 7, min(minor, 31), 1 << 17, 0, 16, 12, 1 << 20, 1,
                                           256, 0, 0, *[0] * 7))
        elif opcode == LOOKUP:
            if node == ROOT and argument.rstrip(b"\0") == b"export.ldif":
                reply(unique, body=struct.pack("<QQQQII", FILE, 0, 60, 60, 0, 0) + attributes(FILE, len(data)))
            else:
                reply(unique, errno.ENOENT)
        elif opcode == GETATTR:
            reply(unique, body=struct.pack("<QII", 60, 0, 0) + attributes(node, len(data)))
        elif opcode == OPEN:
            reply(unique, body=struct.pack("<QIi", 0, FOPEN_NONSEEKABLE, 0))
        elif opcode == READ:
            _, offset, size = struct.unpack_from("<QQI", argument)
            reply(unique, body=data[offset:offset + size])
        elif opcode in (RELEASE, FLUSH):
            reply(unique)
        elif opcode in (FORGET, BATCH_FORGET, INTERRUPT):
            pass
        elif opcode == DESTROY:
            reply(unique)
            return
        else:
            reply(unique, errno.ENOSYS)


main()
