#!/usr/bin/env bash
# Converts the DWARF fixtures and judges the DWARF that comes out: it
# verifies with llvm-dwarfdump, every DW_AT_type names a DIE of the same tag
# and name as in the input, and the rewrites show in readelf and gdb.
#
#   check_units.sh FIXTURES WORK [--drive Z:] -- CONVERTER...
set -uo pipefail
fixtures=$1 work=$2
shift 2
drive=
if [ "$1" == "--drive" ]; then drive=$2; shift 2; fi
shift
converter=("$@")
here=$(dirname "$0")
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
rm -rf "$work" && mkdir -p "$work"

for input in "$fixtures"/units_little.elf "$fixtures"/units_big.elf "$fixtures"/arm_little_linked.elf \
             "$fixtures"/arm_big_linked.elf; do
    name=$(basename "$input" .elf)
    output=$work/$name.elf
    "${converter[@]}" "$drive$input" "$drive$output" >"$work/$name.log" || fail "$name: exit status $?"
    # The installed verifier does not finish on the GCC-made inputs
    # themselves; readelf judges those.
    if [[ $name == units_* ]]; then
        verify=$(timeout 60 llvm-dwarfdump --verify "$output" 2>&1)
        grep -q "^No errors." <<<"$verify" || fail "$name: llvm-dwarfdump --verify:"$'\n'"$verify"
    fi
    readelf --debug-dump=info "$output" 2>&1 >/dev/null | grep -q . && fail "$name: readelf complains"
    before=$(llvm-dwarfdump --debug-info "$input" | "$here/type_refs.py")
    after=$(llvm-dwarfdump --debug-info "$output" | "$here/type_refs.py")
    [ -n "$before" ] || fail "$name: no type references in the input"
    [ "$before" == "$after" ] || fail "$name: type references differ:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
done

for order in little big; do
    output=$work/units_$order.elf
    info=$(readelf --debug-dump=info "$output")
    grep -q "DW_AT_MIPS_linkage_name: counter" <<<"$info" || fail "units_$order: no linkage name counter"
    [ "$(grep -c DW_AT_MIPS_linkage_name <<<"$info")" -eq 2 ] || fail "units_$order: linkage names other than two"
    grep -q "DW_AT_language    : 32769" <<<"$info" || fail "units_$order: language not 0x8001"
    grep -q "DW_AT_ranges" <<<"$info" || fail "units_$order: no unit ranges"
    grep -q "Version:       3" <<<"$info" || fail "units_$order: version not raised to 3"
    grep -q "DW_TAG_lexical_block" <<<"$info" && fail "units_$order: the lexical block is still there"
    grep -q "1 byte block: 51 	(DW_OP_reg1 (r1))" <<<"$info" || fail "units_$order: pieces not cut"
    ranges=$(readelf --debug-dump=Ranges "$output")
    grep -Eq "00008000 00008010" <<<"$ranges" || fail "units_$order: unit range not 0x8000-0x8010:"$'\n'"$ranges"
    if command -v gdb-multiarch >/dev/null; then
        scope=$(gdb-multiarch -batch -ex 'info scope f' "$output" 2>&1)
        grep -q "Symbol inner is" <<<"$scope" && grep -q "Symbol pieced is" <<<"$scope" ||
            fail "units_$order: gdb does not see the block's variables:"$'\n'"$scope"
    fi
done

# DIEs nested as deep as the image's name says, and below them the lifted
# copies of a union's members nested as deep again: every level is written.
# The verifier walks the tree by recursion and gets the stack that needs.
for input in "$fixtures"/deep_*_little.elf "$fixtures"/deep_*_big.elf; do
    name=$(basename "$input" .elf)
    depth=${name#deep_}
    depth=${depth%_*}
    output=$work/$name.elf
    "${converter[@]}" "$drive$input" "$drive$output" >"$work/$name.log"
    status=$?
    if [ $status -ne 0 ]; then
        fail "$name: exit status $status:"$'\n'"$(cat "$work/$name.log")"
        continue
    fi
    verify=$(ulimit -s unlimited && timeout 60 llvm-dwarfdump --verify "$output" 2>&1)
    grep -q "^No errors." <<<"$verify" || fail "$name: llvm-dwarfdump --verify:"$'\n'"$(tail -5 <<<"$verify")"
    readelf --debug-dump=info "$output" 2>&1 >/dev/null | grep -q . && fail "$name: readelf complains"
    # level, tag and name of each DIE
    dies=$(readelf --debug-dump=info "$output" | awk '
        /^ <[0-9]+><[0-9a-f]+>: Abbrev Number: [1-9]/ {
            if (tag) print level, tag, name
            split($1, at, /[<>]/); level = at[2]; tag = $NF; name = "-" }
        /DW_AT_name/ { name = $NF }
        END { if (tag) print level, tag, name }')
    for want in "$((depth + 1)) (DW_TAG_variable) inner" "$((depth + 1)) (DW_TAG_variable) -" \
                "$((depth + 1)) (DW_TAG_variable) word" "$((depth + 1)) (DW_TAG_variable) nest"; do
        grep -qx -- "$want" <<<"$dies" || fail "$name: no DIE \"$want\""
    done
    deepest=$(awk '{ print $1 }' <<<"$dies" | sort -n | tail -1)
    [ "$deepest" == $((2 * depth)) ] || fail "$name: the deepest DIE is at level $deepest"
    blocks=$(grep -c "(DW_TAG_lexical_block)" <<<"$dies")
    [ "$blocks" == $((depth - 1)) ] || fail "$name: $blocks lexical blocks"
    structures=$(grep -c "(DW_TAG_structure_type)" <<<"$dies")
    [ "$structures" == $((2 * depth - 1)) ] || fail "$name: $structures structure types"
done

[ $failures -eq 0 ] && echo "all DWARF fixtures pass"
exit $((failures > 0))
