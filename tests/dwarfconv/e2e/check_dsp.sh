#!/usr/bin/env bash
# Splits the DSP fixture with the converter in a folder of its own beside
# the tool chain's objcopy, and judges the files with readelf: the DSP files
# named after the output, their sections at DSP addresses, the symbols
# rewritten, the addresses of .debug_info counted from each DSP core's start
# in its file and gone from the main output, no temporary image left and a
# file already named TealDSP.x left alone. The split's objcopy runs that
# started are followed whatever they ended with: a DSP file that one did not
# write ends the run with 255 and "Input File Error", after the files of the
# groups before it are done, and never passes for a file of an earlier run;
# an objcopy that cannot be started is 255 once the files before it and the
# main output are done; the code move's objcopy is not judged.
#
#   check_dsp.sh FIXTURES WORK OBJCOPY [--same-as DIR] [--drive Z:] [--suffix .exe] -- CONVERTER-RUNNER... CONVERTER
#
# The converter (the last argument) is copied into WORK/bin and run there
# through the runner (e.g. wine); --suffix names the copies as Windows wants.
set -uo pipefail
fixtures=$1 work=$2 objcopy=$3
shift 3
same_as= drive= suffix=
while [ "$1" != "--" ]; do
    case $1 in
        --same-as) same_as=$2; shift 2 ;;
        --drive) drive=$2; shift 2 ;;
        --suffix) suffix=$2; shift 2 ;;
        *) echo "unknown option $1"; exit 2 ;;
    esac
done
shift
runner=("${@:1:$#-1}")
converter=${!#}
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work/bin" "$work/out.d" "$work/nodebug" "$work/failing/bin" "$work/failing/out" \
    "$work/unstartable/bin" "$work/unstartable/out"
cp "$converter" "$work/bin/tessaro_cc_converter$suffix"
cp "$objcopy" "$work/bin/arm-none-eabi-objcopy$suffix"
run() { "${runner[@]}" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
# The values of the DIE named NAME in FILE's .debug_info, one "attribute
# value" a line: die FILE NAME.
die() {
    readelf --debug-dump=info "$1" 2>/dev/null | awk -v name="$2" '
        / <[0-9]+><[0-9a-f]+>: Abbrev/ { if (found) exit; n = 0 }
        /DW_AT_/ { sub(/^ *<[0-9a-f]+> +/, ""); line[n++] = $0
                   if ($1 == "DW_AT_name" && $NF == name) found = 1 }
        END { if (found) for (i = 0; i < n; i++) { split(line[i], f, " *: *"); v = line[i]; sub(/^[^:]*: */, "", v)
                                                  print f[1], v } }'
}
# Wants the DIE NAME of FILE to show "ATTRIBUTE VALUE": want FILE NAME ATTRIBUTE VALUE.
want() {
    local got
    got=$(die "$1" "$2" | awk -v a="$3" '$1 == a { sub(/^[^ ]+ /, ""); print; exit }')
    [ "$got" = "$4" ] || fail "$(basename "$1"): $2 has $3 '$got', not '$4'"
}

# The output has no extension and lies in a folder with a dot, beside a file
# of the temporary image's name, which is not the converter's to touch.
out=$work/out.d/dsp
echo "someone else's" >"$work/out.d/TealDSP.x"
printed=$(run "$work/bin/tessaro_cc_converter$suffix" "$drive$fixtures/dsp.elf" "$drive$out" \
    "-dsp_section=DSP_CODE1,DSP_CODE2;DSP_DATA" "-rom=DSP_ROM=DSP_DATA")
status=$?
[ $status -eq 0 ] || fail "split: exit status $status"$'\n'"$printed"
grep -q -- "-j .debug_\* -j DSP_CODE1 -j DSP_CODE2 .*TealDSP\.1\.x ${drive}${out}TealDSP_Core0.x\$" <<<"$printed" ||
    fail "split: no objcopy run for core 0 from a temporary image of a free name"$'\n'"$printed"
grep -q -- "-j .debug_\* -j DSP_DATA -j DSP_ROM .*TealDSP\.1\.x ${drive}${out}TealDSP_Core1.x\$" <<<"$printed" ||
    fail "split: no objcopy run for core 1"
grep -q -- "--change-section-vma DSP_CODE1=0 --change-section-vma DSP_CODE2=1024 " <<<"$printed" ||
    fail "split: code relocation not run"
ls "$work/out.d" | grep -q 'TealDSP\.1\.x' && fail "split: temporary image left: $(ls "$work/out.d")"
[ "$(cat "$work/out.d/TealDSP.x")" = "someone else's" ] || fail "split: the file named TealDSP.x was changed"
core0=${out}TealDSP_Core0.x core1=${out}TealDSP_Core1.x
sections0=$(readelf -S -W "$core0" 2>&1)
grep -qE 'DSP_CODE1 +PROGBITS +00000000 ' <<<"$sections0" || fail "core 0: DSP_CODE1 not at 0"$'\n'"$sections0"
grep -qE 'DSP_CODE2 +PROGBITS +00000400 ' <<<"$sections0" || fail "core 0: DSP_CODE2 not at 0x400"
grep -q '\.debug_info' <<<"$sections0" || fail "core 0: no debug sections"
grep -qE 'DSP_DATA +PROGBITS +00030000 ' <<<"$(readelf -S -W "$core1" 2>&1)" || fail "core 1: DSP_DATA not loaded"
readelf -x DSP_DATA "$core1" | grep -q '05000000 06000000 07000000 08000000' ||
    fail "core 1: DSP_DATA lacks the ROM's contents"
readelf -s -W "$core1" | grep -qE '00000000 +0 NOTYPE .* dsp_data_start$' || fail "core 1: dsp_data_start not 0"
readelf -s -W "$out" | grep -qE 'ffffffff +0 NOTYPE .* dsp_data_start$' || fail "output: dsp_data_start not removed"
readelf -s -W "$out" | grep -qE '00020001 +[0-9]+ FUNC .* dsp_scale$' || fail "output: a function symbol changed"
# Core 0 holds the code: its functions from the lowest code start on, the
# main core's gone. Core 1 holds the data: its variable from the data start.
# The output keeps the main core's addresses only.
want "$core0" dsp_scale DW_AT_low_pc 0
want "$core0" dsp_scale DW_AT_high_pc 0x14
want "$core0" dsp_filter DW_AT_low_pc 0x400
want "$core0" dsp_filter DW_AT_high_pc 0x40e
want "$core0" main DW_AT_low_pc 0xffffffff
want "$core0" main DW_AT_high_pc 0xffffffff
want "$core0" dsp_gain DW_AT_location "5 byte block: 3 0 0 3 0 "$'\t'"(DW_OP_addr: 30000)"
want "$core1" dsp_gain DW_AT_location "5 byte block: 3 0 0 0 0 "$'\t'"(DW_OP_addr: 0)"
want "$core1" main_count DW_AT_location "5 byte block: 3 0 0 5 0 "$'\t'"(DW_OP_addr: 50000)"
want "$core1" dsp_scale DW_AT_low_pc 0xffffffff
want "$out" main DW_AT_low_pc 0x8000
want "$out" main DW_AT_high_pc 0x801c
want "$out" dsp_filter DW_AT_low_pc 0xffffffff
want "$out" dsp_filter DW_AT_high_pc 0xffffffff
want "$out" dsp_gain DW_AT_location "5 byte block: 3 0 0 3 0 "$'\t'"(DW_OP_addr: 30000)"
if [ -n "$same_as" ]; then
    for f in dsp dspTealDSP_Core0.x dspTealDSP_Core1.x; do
        cmp "$work/out.d/$f" "$same_as/out.d/$f" || fail "$f: not the same bytes as $same_as/out.d/$f"
    done
fi

# A group that names no section of the image runs no objcopy.
printed=$(run "$work/bin/tessaro_cc_converter$suffix" "$drive$fixtures/dsp.elf" "$drive$work/out.d/none.elf" \
    "-dsp_section=NOTHERE")
status=$?
[ $status -eq 0 ] || fail "no DSP section: exit status $status"
grep -q objcopy <<<"$printed" && fail "no DSP section: objcopy ran"

# A group that names no section of an image without debug sections gets a
# file without sections, which the code move's objcopy refuses: not judged.
printed=$(run "$work/bin/tessaro_cc_converter$suffix" "$drive$fixtures/dsp_nodebug.elf" "$drive$work/nodebug/dsp" \
    "-dsp_section=DSP_CODE1;NOTHERE")
status=$?
[ $status -eq 0 ] || fail "group of no section: exit status $status"$'\n'"$printed"
[ -e "$work/nodebug/dspTealDSP_Core1.x" ] || fail "group of no section: no file for core 1"
grep -qE 'DSP_CODE1 +PROGBITS +00000000 ' <<<"$(readelf -S -W "$work/nodebug/dspTealDSP_Core0.x" 2>&1)" ||
    fail "group of no section: DSP_CODE1 not moved"

# An objcopy that fails, without a word, for the file that
# DWC_OBJCOPY_FAILS_FOR names: the Windows stand-in knows the variable, and
# here the tool chain's objcopy is wrapped.
cp "$converter" "$work/failing/bin/tessaro_cc_converter$suffix"
if [ -n "$suffix" ]; then
    cp "$objcopy" "$work/failing/bin/arm-none-eabi-objcopy$suffix"
else
    printf '#!/bin/sh\nfor last; do :; done\ncase $last in *"$DWC_OBJCOPY_FAILS_FOR") exit 1 ;; esac\nexec "%s" "$@"\n' \
        "$objcopy" >"$work/failing/bin/arm-none-eabi-objcopy" && chmod +x "$work/failing/bin/arm-none-eabi-objcopy"
fi
failing() { (export DWC_OBJCOPY_FAILS_FOR=$1 && shift && run "$work/failing/bin/tessaro_cc_converter$suffix" "$@"); }

# The only group's objcopy fails: its missing file ends the run, and the DSP
# file of an earlier run is gone.
echo stale >"$work/failing/out/dspTealDSP_Core0.x"
printed=$(failing TealDSP_Core0.x "$drive$fixtures/dsp.elf" "$drive$work/failing/out/dsp.elf" "-dsp_section=DSP_CODE1")
status=$?
[ $status -eq 255 ] || fail "failing objcopy: exit status $status"
[ "$(tail -n 1 <<<"$printed")" = "Input File Error " ] || fail "failing objcopy: not an input error"$'\n'"$printed"
[ -e "$work/failing/out/dspTealDSP_Core0.x" ] && fail "failing objcopy: stale DSP file left"
ls "$work/failing/out" | grep -q TealDSP.x && fail "failing objcopy: temporary image left"

# The second group's objcopy fails: the first group's file is still re-read,
# rewritten and moved.
printed=$(failing TealDSP_Core1.x "$drive$fixtures/dsp.elf" "$drive$work/failing/out/two.elf" \
    "-dsp_section=DSP_CODE1,DSP_CODE2;DSP_DATA")
status=$?
core0=$work/failing/out/twoTealDSP_Core0.x
[ $status -eq 255 ] || fail "failing second objcopy: exit status $status"
grep -q "^Saving the ELF output file ${drive}${core0}\$" <<<"$printed" ||
    fail "failing second objcopy: core 0 not rewritten"$'\n'"$printed"
missing="Loading input file ${drive}${work}/failing/out/twoTealDSP_Core1.x"$'\n'"Error in opening file"
[ "$(tail -n 3 <<<"$printed")" = "$missing"$'\n'"Input File Error " ] ||
    fail "failing second objcopy: not an input error of core 1"$'\n'"$printed"
grep -qE 'DSP_CODE2 +PROGBITS +00000400 ' <<<"$(readelf -S -W "$core0" 2>&1)" ||
    fail "failing second objcopy: core 0 not moved"
want "$core0" dsp_filter DW_AT_low_pc 0x400

# An objcopy that cannot be started ends the split; the main output is still
# rewritten, and the run fails.
cp "$converter" "$work/unstartable/bin/tessaro_cc_converter$suffix"
echo "not a program" >"$work/unstartable/bin/arm-none-eabi-objcopy$suffix"
chmod -x "$work/unstartable/bin/arm-none-eabi-objcopy$suffix"
printed=$(run "$work/unstartable/bin/tessaro_cc_converter$suffix" "$drive$fixtures/dsp.elf" \
    "$drive$work/unstartable/out/dsp.elf" "-dsp_section=DSP_CODE1,DSP_CODE2;DSP_DATA")
status=$?
[ $status -eq 255 ] || fail "objcopy not started: exit status $status"$'\n'"$printed"
grep -q '^CreateProcess failed ([0-9]*)\.$' <<<"$printed" || fail "objcopy not started: not said"$'\n'"$printed"
[ "$(tail -n 1 <<<"$printed")" = "Saving the ELF output file ${drive}${work}/unstartable/out/dsp.elf" ] ||
    fail "objcopy not started: the output not rewritten"$'\n'"$printed"
readelf -s -W "$work/unstartable/out/dsp.elf" | grep -qE 'ffffffff +0 NOTYPE .* dsp_data_start$' ||
    fail "objcopy not started: dsp_data_start not removed from the output"
ls "$work/unstartable/out" | grep -q TealDSP && fail "objcopy not started: files left: $(ls "$work/unstartable/out")"

[ $failures -eq 0 ] && echo "DSP split as expected"
exit $((failures > 0))
