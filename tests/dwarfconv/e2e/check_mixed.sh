#!/usr/bin/env bash
# Converts the images whose units mix producers and DWARF versions and judges
# the outputs with readelf, llvm-dwarfdump and gdb: every unit is kept, each
# location list is read in the form of the unit that names it, and what
# cannot be converted soundly is refused with its message and exit status
# 255, nothing written.
#
#   check_mixed.sh FIXTURES WORK [--same-as DIR] [--drive Z:] -- CONVERTER...
#
# --drive prefixes every path given to the converter (a Wine drive);
# --same-as compares each output with the file of the same name in DIR.
set -uo pipefail
fixtures=$1 work=$2
shift 2
here=$(dirname "$0")
source "$here/options.sh"
read_options "$@"
rm -rf "$work" && mkdir -p "$work"

# convert NAME OUTPUT [OPTION]: the converter's exit status; what it printed
# in WORK/OUTPUT.log.
convert() {
    local name=$1 output=$2
    shift 2
    "${converter[@]}" "$drive$fixtures/$name.elf" "$drive$work/$output.elf" "$@" | tr -d '\r' >"$work/$output.log"
    return "${PIPESTATUS[0]}"
}
complaints() { readelf --debug-dump=info,loc,aranges,rawline "$1" 2>&1 >/dev/null; }
# converts NAME [--as-input]: converted with exit status 0, and readelf reads
# the output without a complaint (or, where readelf cannot read the input
# itself without one, with the input's).
converts() {
    convert "$1" "$1" || { fail "$1: exit status $?"$'\n'"$(cat "$work/$1.log")"; return 1; }
    local want=
    [ "${2:-}" == --as-input ] && want=$(complaints "$fixtures/$1.elf")
    [ "$(complaints "$work/$1.elf")" == "$want" ] || fail "$1: readelf complains:"$'\n'"$(complaints "$work/$1.elf")"
    if [ -n "$same_as" ]; then
        cmp "$work/$1.elf" "$same_as/$1.elf" || fail "$1: not the same bytes as $same_as/$1.elf"
    fi
    return 0
}
# refused NAME MESSAGE [OPTION]: exit status 255, the message, no output.
refused() {
    local name=$1 message=$2
    shift 2
    convert "$name" "$name.refused" "$@"
    local status=$?
    [ $status -eq 255 ] || fail "$name: exit status $status, not 255"
    grep -qF "$message" "$work/$name.refused.log" ||
        fail "$name: no message \"$message\":"$'\n'"$(cat "$work/$name.refused.log")"
    [ -e "$work/$name.refused.elf" ] && fail "$name: an output was written"
}
gdb_says() { gdb-multiarch -batch "${@:2}" "$1" 2>&1; }
type_refs() { llvm-dwarfdump --debug-info "$1" | "$here/type_refs.py"; }
# The location lists as readelf prints them, without their offsets.
lists() {
    readelf --debug-dump=loc "$1" |
        sed -E -e '1,3d' -e 's/^    [0-9a-f]{8} /    /' -e 's/views at [0-9a-f]{8}/views at/'
}

# The maker's unit and GCC's: both units' lists with 2-byte lengths, the
# maker's with the expressions it wrote, GCC's as GCC alone gives them, views
# and all.
if converts maker_gcc_lists; then
    out=$work/maker_gcc_lists.elf
    scale=$((16#$(arm-none-eabi-nm "$fixtures/maker_gcc_lists.elf" | sed -n 's/ T scale$//p')))
    maker=$(printf '    %08x %08x (DW_OP_breg13 (r13): 0)\n    %08x %08x (DW_OP_breg13 (r13): 8)\n    <End of list>\n' \
                $scale $((scale + 4)) $((scale + 4)) $((scale + 16))
            printf '    %08x %08x (DW_OP_reg0 (r0))\n    %08x %08x (DW_OP_fbreg: -4)\n    <End of list>\n' \
                $scale $((scale + 2)) $((scale + 2)) $((scale + 16)))
    want=$(echo "$maker"; lists "$fixtures/gcc_lists.elf")
    got=$(lists "$out")
    [ "$got" == "$want" ] || fail "maker_gcc_lists: lists differ:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
    scope=$(gdb_says "$out" -ex 'info scope *scale' -ex 'info scope *sum')
    for symbol in level v n; do
        grep -q "Symbol $symbol is" <<<"$scope" || fail "maker_gcc_lists: gdb does not see $symbol:"$'\n'"$scope"
    done
fi
refused shared_list "The location list at offset 0x1e of .debug_loc is named by the unit at 0x0 of .debug_info, of \
the maker's compilers, and by the unit at 0x6e, of another producer"

# DWARF 5 units are written as they are, with everything that points at them.
# readelf takes GCC's DWARF 3 lists for DWARF 5 ones once it has met a
# DWARF 5 unit, in the input as in the output.
for name in dwarf5 mixed_versions; do
    converts $name --as-input || continue
    in=$fixtures/$name.elf out=$work/$name.elf
    units() { readelf --debug-dump=info "$1" | grep -E '^ +(Compilation Unit|Version:)'; }
    [ "$(units "$in")" == "$(units "$out")" ] || fail "$name: units differ:"$'\n'"$(units "$out")"
    [ "$(type_refs "$in")" == "$(type_refs "$out")" ] || fail "$name: type references differ"
    functions=$(gdb_says "$out" -ex 'info functions')
    [ "$functions" == "$(gdb_says "$in" -ex 'info functions')" ] ||
        fail "$name: gdb lists other functions:"$'\n'"$functions"
    grep -q "^File .*program.c:" <<<"$functions" && grep -q "int main(void);" <<<"$functions" ||
        fail "$name: gdb finds no functions with their files:"$'\n'"$functions"
    cmp -s <(readelf --debug-dump=decodedline "$in" | sed 1,3d) <(readelf --debug-dump=decodedline "$out" | sed 1,3d) ||
        fail "$name: line rows differ"
done
dump() { readelf --debug-dump=info,rawline "$1"; }
cmp -s <(dump "$fixtures/dwarf5.elf") <(dump "$work/dwarf5.elf") ||
    fail "dwarf5: the units or the line program changed"
grep -q "int scaled_sum(const int \*, int, int);" <<<"$(gdb_says "$work/mixed_versions.elf" -ex 'info functions')" ||
    fail "mixed_versions: gdb does not see the DWARF 5 unit's function"
refused dwarf5 "(DWARF version 5) cannot be kept: the DSP split cannot move" -dsp_section=.text

# sees_record NAME: the debugger sees the functions of NAME's output and the
# structure from its type unit as in the input.
sees_record() {
    local views=(-ex 'info functions' -ex 'ptype struct record' -ex 'ptype last')
    local want got
    want=$(gdb_says "$fixtures/$1.elf" "${views[@]}")
    grep -q "short tag\[2\];" <<<"$want" || fail "$1: gdb does not see the structure in the input"$'\n'"$want"
    got=$(gdb_says "$work/$1.elf" "${views[@]}")
    [ "$got" == "$want" ] || fail "$1: gdb sees"$'\n'"$got"$'\n'"instead of"$'\n'"$want"
}

# Type units are left as they are: a DIE's 8-byte type signature is one
# value, and the debugger sees the functions and the unit's structure.
if converts type_units; then
    in=$fixtures/type_units.elf out=$work/type_units.elf
    cmp -s <(readelf -x .debug_types "$in") <(readelf -x .debug_types "$out") || fail "type_units: .debug_types changed"
    [ "$(type_refs "$in")" == "$(type_refs "$out")" ] || fail "type_units: type references differ"
    sees_record type_units
fi

# Behind a unit of the maker's whose abbreviations grow, the type units name
# where their table went and keep all else.
if converts type_units_after_maker; then
    in=$fixtures/type_units_after_maker.elf out=$work/type_units_after_maker.elf
    verify=$(timeout 60 llvm-dwarfdump --verify "$out" 2>&1)
    grep -q "^No errors." <<<"$verify" || fail "type_units_after_maker: llvm-dwarfdump --verify:"$'\n'"$verify"
    type_units() { readelf --debug-dump=info "$1" | sed -n '/^Contents of the .debug_types section/,$p'; }
    gcc_table() { readelf --debug-dump=info "$1" | sed -n 's/.*Abbrev Offset: //p' | sed -n 2p; }
    on_gcc_table() { type_units "$1" | grep -c "Abbrev Offset: $(gcc_table "$1")\$"; }
    [ "$(on_gcc_table "$in")" == 2 ] && [ "$(on_gcc_table "$out")" == 2 ] &&
        [ "$(gcc_table "$in")" != "$(gcc_table "$out")" ] ||
        fail "type_units_after_maker: the type units do not follow GCC's table:"$'\n'"$(type_units "$out")"
    [ "$(type_units "$in" | grep -v "Abbrev Offset")" == "$(type_units "$out" | grep -v "Abbrev Offset")" ] ||
        fail "type_units_after_maker: the type units changed"
    sees_record type_units_after_maker
fi

# On a PYK image the maker's line programs lose their rows at line 0, and
# GCC's program behind them moves: its unit and its type units name where it
# went, the verifier finds nothing it did not find in the input, and the
# debugger sees the type units' types in their file.
if converts pyk_type_units; then
    in=$fixtures/pyk_type_units.elf out=$work/pyk_type_units.elf
    decimal() { while read -r value; do printf '%d\n' "$value"; done; }
    starts() { readelf --debug-dump=rawline "$1" | sed -n 's/^  Offset: *//p' | decimal | sort -u; }
    named() { readelf --debug-dump=info "$1" | sed -n 's/.*DW_AT_stmt_list *: //p' | decimal | sort -u; }
    stray=$(comm -13 <(starts "$out") <(named "$out"))
    [ -z "$stray" ] || fail "pyk_type_units: DW_AT_stmt_list names no program start:"$'\n'"$stray"
    types_section() { readelf --debug-dump=info "$1" | sed -n '/^Contents of the .debug_types section/,$p' |
                          sed -n 's/.*DW_AT_stmt_list *: //p' | decimal | sort -u; }
    [ "$(types_section "$in")" != "$(types_section "$out")" ] && [ -n "$(types_section "$out")" ] ||
        fail "pyk_type_units: the type units' program did not move; the fixture shows nothing"
    errors() { timeout 60 llvm-dwarfdump --verify "$1" 2>&1 | grep -c '^error:'; }
    [ "$(errors "$out")" -le "$(errors "$in")" ] ||
        fail "pyk_type_units: llvm-dwarfdump --verify:"$'\n'"$(timeout 60 llvm-dwarfdump --verify "$out" 2>&1)"
    want=$(gdb_says "$in" -ex 'info types')
    grep -q "struct record;" <<<"$(sed -n '/^File /,$p' <<<"$want")" ||
        fail "pyk_type_units: gdb does not see the structure in its file in the input"$'\n'"$want"
    got=$(gdb_says "$out" -ex 'info types')
    [ "$got" == "$want" ] || fail "pyk_type_units: gdb sees"$'\n'"$got"$'\n'"instead of"$'\n'"$want"
fi

# Compressed debug sections are not read as DWARF: the image is refused
# naming the first of them, before the phase's own message.
compressed="Error, the section .debug_info is compressed (SHF_COMPRESSED), which the converter cannot read"
refused compressed "$compressed"
want=$(printf '%s\n' "Parsing the ELF input file....." "No segments needed LMA fixes" \
           "Converting the DWARF information...." "$compressed" "Error in converting the dwarf information.....")
[ "$(tail -n +2 "$work/compressed.refused.log")" == "$want" ] ||
    fail "compressed: printed"$'\n'"$(cat "$work/compressed.refused.log")"$'\n'"instead of"$'\n'"$want"
# Nor is 64-bit DWARF.
refused dwarf64 "Error, the compile unit at 0x0 of .debug_info is of 64-bit DWARF, which the converter does not read"

# 64-bit enumerators and constants end no unit: every DIE is kept, and the
# debugger reads their values, cut to 32 bits nowhere.
if converts wide_values; then
    in=$fixtures/wide_values.elf out=$work/wide_values.elf
    dies() { readelf --debug-dump=info "$1" | grep -oE '\(DW_TAG_[a-z_]+\)|DW_AT_name .*'; }
    [ "$(dies "$in")" == "$(dies "$out")" ] ||
        fail "wide_values: DIEs differ:"$'\n'"$(diff <(dies "$in") <(dies "$out"))"
    values=(-ex 'print/x LARGE' -ex 'print (long long) NEGATIVE' -ex 'print/x limit' -ex 'ptype struct record')
    want=$(gdb_says "$in" "${values[@]}")
    grep -q "0x123456789" <<<"$want" || fail "wide_values: gdb does not see LARGE in the input"$'\n'"$want"
    got=$(gdb_says "$out" "${values[@]}")
    [ "$got" == "$want" ] || fail "wide_values: gdb sees"$'\n'"$got"$'\n'"instead of"$'\n'"$want"
fi

for order in little big; do
    name=kept_units_$order
    converts $name || continue
    in=$fixtures/$name.elf out=$work/$name.elf
    verify=$(timeout 60 llvm-dwarfdump --verify "$out" 2>&1)
    grep -q "^No errors." <<<"$verify" || fail "$name: llvm-dwarfdump --verify:"$'\n'"$verify"
    [ "$(type_refs "$in")" == "$(type_refs "$out")" ] || fail "$name: type references differ"
    abbrev() { readelf --debug-dump=info "$1" | sed -n 's/.*Abbrev Offset: //p' | tail -1; }
    [ "$(abbrev "$in")" != "$(abbrev "$out")" ] || fail "$name: the DWARF 5 unit's abbreviations did not move"
    types=$(gdb_says "$out" -ex 'ptype counter' -ex 'ptype narrow' -ex 'ptype wide')
    [ "$types" == $'type = long\ntype = short\ntype = long' ] || fail "$name: gdb sees the types as"$'\n'"$types"
done

[ $failures -eq 0 ] && echo "all mixed images pass"
exit $((failures > 0))
