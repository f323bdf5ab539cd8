#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/) again: the files the
# program itself writes (ktv_fuzz_seeds of the fuzz build), HAP movies and frames and small pictures
# made with ffmpeg, the texts an operator or controller gives, and the cases of the unit tests'
# bad-input tables. Inputs named "regression-*" (kept by scripts/run-fuzz.sh) are left as they are.
#
# Usage: make-fuzz-seeds.sh FUZZ_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_dir=$1
corpus=$PWD/tests/fuzz/corpus
find "$corpus" -type f ! -name 'regression-*' -delete 2>/dev/null || true
mkdir -p "$corpus"

"$fuzz_dir/bin/ktv_fuzz_seeds" "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed() {  # target name text
  mkdir -p "$corpus/$1"
  printf '%s' "$3" >"$corpus/$1/$2"
}
ff() { ffmpeg -v error -nostdin -y "$@"; }

# HAP movies of each kind, 16 x 8 pixels, one frame; their first frames for the frame target, behind
# the target's three bytes (the tag's index, width / 4 - 1, height / 4 - 1).
tag_index=0
for kind in hap:Hap1 hap_alpha:Hap5 hap_q:HapY; do
  format=${kind%%:*}
  ff -f lavfi -i testsrc=size=16x8:rate=1 -frames:v 1 -c:v hap -format "$format" "$work/$format.mov"
  ff -i "$work/$format.mov" -map 0:v -c copy -frames:v 1 -f data "$work/$format.frame"
  mkdir -p "$corpus/hap_movie" "$corpus/hap_frame"
  cp "$work/$format.mov" "$corpus/hap_movie/$format.mov"
  case $format in hap) tag_index=0 ;; hap_alpha) tag_index=1 ;; hap_q) tag_index=2 ;; esac
  { printf "\\x$(printf %02x "$tag_index")\\x03\\x01"; cat "$work/$format.frame"; } >"$corpus/hap_frame/$format"
done
# Chunked and snappy frames: 64 x 32, four chunks.
ff -f lavfi -i testsrc=size=64x32:rate=1 -frames:v 1 -c:v hap -format hap -chunks 4 "$work/chunks.mov"
ff -i "$work/chunks.mov" -map 0:v -c copy -frames:v 1 -f data "$work/chunks.frame"
{ printf '\x00\x0f\x07'; cat "$work/chunks.frame"; } >"$corpus/hap_frame/hap_four_chunks"
ff -f lavfi -i testsrc=size=16x8:rate=1 -frames:v 1 -c:v hap -format hap -compressor none "$work/plain.mov"
ff -i "$work/plain.mov" -map 0:v -c copy -frames:v 1 -f data "$work/plain.frame"
{ printf '\x00\x03\x01'; cat "$work/plain.frame"; } >"$corpus/hap_frame/hap_uncompressed"
# Not HAP: the probe refuses it after opening the container.
ff -f lavfi -i testsrc=size=16x8:rate=1 -frames:v 1 -c:v mjpeg "$work/mjpeg.mov"
cp "$work/mjpeg.mov" "$corpus/hap_movie/mjpeg.mov"

# Pictures of 8 x 8 pixels in the formats FreeImage reads, behind the target's byte that chooses
# the file's extension (the index into the target's list).
mkdir -p "$corpus/picture_file"
index=0
for ext in png jpg bmp tga tif gif psd exr hdr dds pcx ppm; do
  case $ext in psd | exr | hdr | dds) index=$((index + 1)); continue ;; esac
  ff -f lavfi -i testsrc=size=8x8:rate=1 -frames:v 1 "$work/p.$ext"
  { printf "\\x$(printf %02x "$index")"; cat "$work/p.$ext"; } >"$corpus/picture_file/$ext"
  index=$((index + 1))
done
# A PNG whose header claims 100000 x 100000 pixels (refused before decoding), and one cut short.
python3 - "$work/p.png" "$corpus/picture_file" <<'EOF'
import struct, sys, zlib
png = open(sys.argv[1], 'rb').read()
ihdr = png[16:29]
big = struct.pack('>II', 100000, 100000) + ihdr[8:]
chunk = b'IHDR' + big
huge = png[:8] + struct.pack('>I', 13) + chunk + struct.pack('>I', zlib.crc32(chunk)) + png[33:]
open(sys.argv[2] + '/huge_png', 'wb').write(b'\x00' + huge)
open(sys.argv[2] + '/cut_png', 'wb').write(b'\x00' + png[:len(png) // 2])
EOF

# XML documents: a configuration, a legacy show file, and the bad-input table's kinds (deeply nested,
# many empty elements, a long attribute, a NUL byte, cut short, another root).
seed xml_documents config.xml '<?xml version="1.0" encoding="UTF-8"?><ktv_config><windows><misc track_count="2" defaultshowfile="/shows/a.ktv"/></windows><render fps="50"/></ktv_config>'
seed xml_documents legacy_show.xml '<ktv_showfile><showfilemembers setfile="a.kqs" preloadfile="a.ktvpreload" keystonefile="a.ktvkeystone2" playlistfile="a.ktvplaylist" midifile="a.midimappings" dmxfile="" keyboardfile="k.keyboardmappings"/></ktv_showfile>'
seed xml_documents nested.xml "$(printf '<a>%.0s' $(seq 300))"
seed xml_documents empty_elements.xml "<r>$(printf '<e/>%.0s' $(seq 200))</r>"
seed xml_documents long_attribute.xml "<r movie=\"$(printf 'x%.0s' $(seq 5000))\"/>"
printf '<r>\0</r>' >"$corpus/xml_documents/nul_byte.xml"
seed xml_documents cut.xml '<ktv_config><windows><misc track_count="2"'
seed xml_documents comments.xml '<?xml version="1.0"?><!-- c --><!DOCTYPE r><r a="1" b='"'"'2'"'"'><![CDATA[<x>]]><?pi x?>text &amp; &#65;</r>'
# The loaders' bad-input tables: other roots, damaged, cut short.
seed set_file foreign.kqs '<LumerantaPreload_V2_0><LumerantaPatch_V2_0 title="D"><Track><Layer positioninstack="0"/></Track></LumerantaPatch_V2_0></LumerantaPreload_V2_0>'
seed set_file damaged.kqs '<LumerantaSet_V2_0><Environment></LumerantaSet_V2_0>'
seed playlist_file foreign.ktvplaylist '<LumerantaSet_V2_0/>'
seed preload_file bad_places.ktvpreload '<lumeranta_preload_file version="5006"><clipdescription place="-1"/><clipdescription place="2147483648"/><clipdescription place="1.5"/><tabs/></lumeranta_preload_file>'
seed keystone_file old_records.ktvkeystone2 '<LumerantaKeystone2File Version="5000"><Keystone2Element type="2" keystone_element_name="S"/><Keystone2Softedge keystone_element_name="E"/><Bitmask/><AnimationController/></LumerantaKeystone2File>'
seed io_mappings foreign.midimappings '<copycontainer><iomapline keyA="x" keyB="-2147483649" type="99" delta="nan" time="1e999" script="!!!"/></copycontainer>'

# Event texts as the command line, OSC and the IO panel give them.
seed event_text keyboard 'keyboard (f5) 1'
seed event_text list 'keyboard (shift+)(ctrl+)(f5) 0.5 Increment, midi 1/2 0.25, keyboard , 1'
seed event_text bad 'nodevice 1/2, midi x/y 1, midi 1/2 one, keyboard'
# Mapping scripts that do not decode: not Base64, Base64 of no LZF stream.
seed mapping_script not_base64 'not base64!'
seed mapping_script not_lzf 'AAAAAAAA'
# OSC: the bad-packet table's kinds (cut short, a bundle nested too deep, a wrong size).
printf '/ktv/test/fader\0,f\0\0' >"$corpus/osc_packet/cut_short"
python3 - "$corpus/osc_packet/deep_bundle" <<'EOF'
import struct, sys
inner = b'/ktv/test/fader\0,f\0\0' + struct.pack('>f', 0.5)
for _ in range(12):
    inner = b'#bundle\0' + b'\0' * 8 + struct.pack('>i', len(inner)) + inner
open(sys.argv[1], 'wb').write(inner)
EOF
printf '#bundle\0\0\0\0\0\0\0\0\1\x7f\xff\xff\xff' >"$corpus/osc_packet/wrong_size"
# KTV_EDID_MGR's files (the first byte chooses: 1 an EDID file, 0 a display configuration): EDIDs of
# one and two blocks, and a configuration of one output as the manager writes it.
mkdir -p "$corpus/edid_files"
python3 - "$corpus/edid_files" <<'PY'
import struct, sys
folder = sys.argv[1]
def edid(blocks):
    base = bytearray(128)
    base[0:8] = bytes([0, 255, 255, 255, 255, 255, 255, 0])
    base[126] = blocks - 1
    base[127] = -sum(base[:127]) & 255
    out = bytes(base)
    for _ in range(1, blocks):
        x = bytearray(128)
        x[0:7] = bytes([2, 3, 7, 0x80, 0xE2, 0, 0x40])
        x[127] = -sum(x[:127]) & 255
        out += bytes(x)
    return out
open(folder + '/edid-128', 'wb').write(b'\x01' + edid(1))
open(folder + '/edid-256', 'wb').write(b'\x01' + edid(2))
# Path records of 72 bytes (CRTC, source mode, active flag, output, target mode, rotation, the
# output's name at 40), then mode records of 64 bytes (kind 1, a source: CRTC, size, place; kind 2,
# a target: output, size, refresh in mHz, RandR mode).
def put(buffer, at, value):
    buffer[at:at + 4] = struct.pack('<I', value)
paths, modes = 1, 2
b = bytearray(8 + paths * 72 + modes * 64)
put(b, 0, paths)
for at, value in ((12, 63), (16, 0), (20, 1), (32, 65), (36, 1), (40, 1)):
    put(b, at, value)
b[44:50] = b'screen'
m = 4 + paths * 72
put(b, m, modes)
s, t = m + 4, m + 4 + 64
for at, value in ((s, 1), (s + 4, 63), (s + 16, 1920), (s + 20, 1080),
                  (t, 2), (t + 4, 65), (t + 16, 1920), (t + 20, 1080), (t + 24, 60000), (t + 28, 66)):
    put(b, at, value)
open(folder + '/display-one-output', 'wb').write(b'\x00' + bytes(b))
PY
# projsim's requests (the first byte gives the size of the reads): the class 1 queries and commands,
# then undefined, unframed, wrong-class and overlong ones.
mkdir -p "$corpus/pjlink_requests"
printf '\x05%%1POWR ?\r%%1POWR 1\r\n%%1INPT 31\r%%1AVMT 30\r%%1AVMT ?\r%%1ERST ?\r%%1LAMP ?\r%%1INST ?\r%%1NAME ?\r%%1INF1 ?\r%%1INF2 ?\r%%1INFO ?\r%%1CLSS ?\r' \
  >"$corpus/pjlink_requests/class1"
{ printf '\x00%%1XYZW 1\rPOWR\r\n\n%%2POWR ?\r%%1POWR 7\r'; head -c 300 /dev/zero | tr '\0' A; printf '\r'; } \
  >"$corpus/pjlink_requests/bad"
# The TCP text port's lines (the first byte gives the size of the reads): commands with every kind of
# argument in LF and CR LF lines, an unended one, and an over-long line between two good ones.
mkdir -p "$corpus/tcp_text_lines"
printf '\x07/ktv/track/active/opacity 0.5\r\n/ktv/x -3 -3i i 12d34 abc\n/ktv/javascript MSGID1 info' \
  >"$corpus/tcp_text_lines/commands"
{ printf '\x3f/ktv/a 1\n'; head -c 1100 /dev/zero | tr '\0' 7; printf '\n\r\nword\n/ktv/b 2i\n'; } \
  >"$corpus/tcp_text_lines/long"
# MIDI events, four bytes each: a control change, notes, increments, eight quarter frames, a full
# time-code message in three events, a clock tick; and (behind 0xFF) the four words of "/ktv/midi".
mkdir -p "$corpus/midi_messages"
printf '\xb0\x07\x40\x00\x92\x3c\x64\x00\x82\x3c\x40\x00\xb0\x60\x05\x00\xf8\x00\x00\x00' \
  >"$corpus/midi_messages/channel"
printf '\xf1\x04\x00\x00\xf1\x10\x00\x00\xf1\x23\x00\x00\xf1\x30\x00\x00\xf1\x42\x00\x00\xf1\x50\x00\x00\xf1\x61\x00\x00\xf1\x72\x00\x00' \
  >"$corpus/midi_messages/quarter_frames"
printf '\xf0\x7f\x7f\x01\x01\x21\x02\x03\x04\xf7\x00\x00' >"$corpus/midi_messages/full_timecode"
printf '\xff\x00\x04\x00\x00\x00\x03\x10\x00\x00\x02\x20\x00\x00\x01\x34' >"$corpus/midi_messages/osc_words"
# Sync and touch datagrams, behind a byte whose lowest bit picks the sender (0 the master, 1 a
# slave): a time signal with two clips, one with arrays of unequal length, a flip signal, one with a
# missing argument, and TUIO "alive" and "set" messages in a bundle.
# The serial line's bytes (the first byte gives the size of the reads): commands in LF and CR LF
# lines, a bare line end, an unended line, and an over-long line between two good ones.
python3 - "$corpus/sync_packets" "$corpus/serial_lines" <<'PY'
import os, struct, sys
sync, serial = sys.argv[1], sys.argv[2]
os.makedirs(sync, exist_ok=True)
os.makedirs(serial, exist_ok=True)
def pad(b): return b + b"\0" * (4 - len(b) % 4)
def s(t): return pad(t.encode())
def message(address, *args):
    tags, data = ",", b""
    for kind, value in args:
        tags += kind
        if kind == "s": data += s(value)
        elif kind == "i": data += struct.pack(">i", value)
        elif kind == "f": data += struct.pack(">f", value)
        elif kind == "h": data += struct.pack(">q", value)
        elif kind == "d": data += struct.pack(">d", value)
    return s(address) + s(tags) + data
def bundle(*elements):
    out = b"#bundle\0" + struct.pack(">Q", 1234)
    for e in elements: out += struct.pack(">i", len(e)) + e
    return out
def signal(keys, positions, speeds, advances):
    args = [("s", "time_signal"), ("h", 1267), ("s", "other"), ("f", 25.0), ("h", 99), ("s", ""), ("[", 0)]
    args += [("s", k) for k in keys] + [("]", 0), ("[", 0)] + [("d", v) for v in positions] + [("]", 0), ("[", 0)]
    args += [("d", v) for v in speeds] + [("]", 0), ("[", 0)] + [("d", v) for v in advances] + [("]", 0)]
    return bundle(message("/ktv/broadcast", *args))
keys = ["/ktv/track/1/layer/1/clip/position", "/ktv/track/1/layer/2/clip/position"]
seeds = {
    "time_signal": b"\0" + signal(keys, [0.5, 0.25], [1.0, -1.0], [0.01, 0.02]),
    "unequal_arrays": b"\0" + signal(keys, [0.5], [1.0, 1.0], [0.01, 0.01]),
    "from_a_slave": b"\1" + signal(keys[:1], [0.5], [1.0], [0.01]),
    "flip_signal": b"\0" + message("/ktv/broadcast", ("s", "flip_signal"), ("s", "other"), ("h", 600), ("h", 0), ("d", 0.0)),
    "flip_short": b"\0" + message("/ktv/broadcast", ("s", "flip_signal"), ("s", "other"), ("h", 600)),
    "touches": b"\0" + bundle(message("/tuio/2Dcur", ("s", "alive"), ("i", 41), ("i", 17)),
                              message("/tuio/2Dcur", ("s", "set"), ("i", 17), ("f", 0.1), ("f", 0.2), ("f", 0.3), ("f", 0.4), ("f", 0.5)),
                              message("/tuio/2Dcur", ("s", "fseq"), ("i", 3))),
    "distributed": b"\0" + bundle(message("/ktv/io/simulate", ("s", "Keyboard \"(f1)\" 1.000000 fix"))),
}
for name, data in seeds.items():
    open(os.path.join(sync, name), "wb").write(data)
open(os.path.join(serial, "commands"), "wb").write(b"\x07/ktv/test/fader 0.5\r\n\n/ktv/test/button 1\n/ktv/javascript MSGID1 info\n/ktv/test/fa")
open(os.path.join(serial, "long"), "wb").write(b"\x3f/ktv/a 1\n" + b"7" * 4200 + b"\n\r\n/ktv/test/fader 0.25\n")
PY
# Readers bounded by what their input costs: PDFs of a page too large to cache (at the target's 9 dpi)
# and of more pages than the target caches, a model face of more corners than the loader takes,
# mapping lines that share one key pair, and a HAP movie whose sample description claims 16000 x
# 16000 for frames of 320 x 240.
python3 - "$corpus" <<'PY'
import os, struct, sys
corpus = sys.argv[1]
def pdf(pages, w, h):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    for i in range(pages):
        objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] >>" % (w, h))
    objs[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (3 + i) for i in range(pages)), pages)
    out, offsets = b"%PDF-1.4\n", []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return out + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
for target in ("pdf_document", "model_file", "io_mappings"):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
for name, flags, document in (("two_pages", 0, pdf(2, 320, 180)), ("huge_page", 0, pdf(1, 60000, 60000)),
                              ("many_pages", 0, pdf(50, 320, 180)), ("cut_off", 1, pdf(6, 3000, 3000))):
    open(os.path.join(corpus, "pdf_document", name), "wb").write(bytes([flags]) + document)
circle = "".join("v %d %d 0\n" % (k % 17, k // 17) for k in range(300))
open(os.path.join(corpus, "model_file", "many_corners.obj.bin"), "wb").write(
    b"\0" + (circle + "f " + " ".join(str(k + 1) for k in range(300)) + "\n").encode())
lines = "".join('<iomapline keyA="1" keyB="7" receiver="/ktv/track/1/layer/%d/opacity" type="1"/>' % i for i in range(400))
lines += '<iomapline keyA="1" keyB="7" receiver="/ktv/track/1/layer/3/opacity" type="12"/>' * 40
open(os.path.join(corpus, "io_mappings", "one_key_pair.midimappings"), "w").write("<config0>" + lines + "</config0>")
PY
ff -f lavfi -i testsrc=size=320x240:rate=1 -frames:v 1 -c:v hap "$work/small.mov"
python3 - "$work/small.mov" "$corpus/hap_movie/claims_16000.mov" <<'PY'
import struct, sys
movie = bytearray(open(sys.argv[1], "rb").read())
entry = movie.find(b"Hap1") - 4  # the sample entry: its width and height at 32
struct.pack_into(">HH", movie, entry + 32, 16000, 16000)
open(sys.argv[2], "wb").write(movie)
PY

du -sh "$corpus"
