# The faults of a zip that would make it differ with its maker, a line each:
# its entries out of the order of their names, an entry with an extra field
# (which would hold its maker's user, group or other times) in the central
# directory or in its own header, a time other than the commit's or a mode
# other than 0644 and 0755. packaging/checks/common's plain-zip runs it:
#
#     python3 plain-zip.py ZIP EPOCH
#
# (Python, Debian's python3, which the release needs: its zipfile reads the
# central directory, where shell would need a parser of its own.)
import struct
import sys
import time
import zipfile


def local_extra(raw, entry):
    """The length of the extra field of the entry's own header."""
    raw.seek(entry.header_offset)
    return struct.unpack("<4s24xH", raw.read(30))[1]


def problems(path, epoch):
    # A zip's times are in steps of two seconds.
    when = time.gmtime(epoch - epoch % 2)[:6]
    with zipfile.ZipFile(path) as archive, open(path, "rb") as raw:
        entries = archive.infolist()
        names = [entry.filename for entry in entries]
        if names != sorted(names):
            yield "its entries are not in the order of their names"
        for entry in entries:
            if entry.extra or local_extra(raw, entry):
                yield entry.filename + ": has an extra field (its maker's user, group or times)"
            if entry.date_time != when:
                yield entry.filename + ": its time is %d-%02d-%02d %02d:%02d:%02d, not the commit's" % entry.date_time
            mode = entry.external_attr >> 16
            if mode not in (0o100644, 0o100755):
                yield entry.filename + ": its mode is %o, not 100644 or 100755" % mode


for problem in problems(sys.argv[1], int(sys.argv[2])):
    print(problem)
