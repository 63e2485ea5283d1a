#!/usr/bin/env bash
# Converts every fixture and judges the output with readelf and objcopy:
# exactly the expected phase lines and exit status 0, no readelf warning, the
# short section names gone, GCC's line rows and call-frame rules unchanged,
# big-endian code sections and segments merged, and the same loadable bytes
# as the input. Without arguments the program
# prints its banner and exits with -1.
#
#   check_fixtures.sh FIXTURES EXPECTED WORK [--same-as DIR] [--drive Z:] -- CONVERTER...
#
# --drive prefixes every path given to the converter (a Wine drive);
# --same-as compares each output with the file of the same name in DIR.
set -uo pipefail
fixtures=$1 expected=$2 work=$3
shift 3
here=$(dirname "$0")
source "$here/options.sh"
read_options "$@"

rm -rf "$work" && mkdir -p "$work"

# The banner and -1 without arguments.
banner=$("${converter[@]}" 2>&1 | tr -d '\r')
status=$?
[ $status -eq 255 ] || fail "no arguments: exit status $status"
grep -qx "DWARF converter tool v2.5.4" <<<"$banner" || fail "no arguments: banner missing"

count() { grep -c "$1" <<<"$2"; }

for input in "$fixtures"/arm_little.elf "$fixtures"/arm_big.elf "$fixtures"/orv_big.elf "$fixtures"/pyk_big.elf \
             "$fixtures"/sh_little.elf; do
    name=$(basename "$input" .elf)
    output=$work/$name.elf
    printed=$("${converter[@]}" "$drive$input" "$drive$output" | tr -d '\r')
    status=$?
    [ $status -eq 0 ] || fail "$name: exit status $status"
    want=$(sed -e "s|@IN@|$drive$input|" -e "s|@OUT@|$drive$output|" "$expected/$name.txt")
    [ "$printed" == "$want" ] || fail "$name: printed"$'\n'"$printed"$'\n'"instead of"$'\n'"$want"

    readelf -h -S -l -W "$output" >"$work/$name.readelf" 2>&1
    grep -qi warning "$work/$name.readelf" && fail "$name: readelf warns: $(grep -i warning "$work/$name.readelf")"
    sections=$(readelf -S -W "$output")
    for gnu in .text .rodata .data .bss; do
        grep -q " $gnu  " <<<"$sections" || fail "$name: no section $gnu"
    done
    grep -qE '\] (P|C|D|B) ' <<<"$sections" && fail "$name: a short section name is left"

    in_sections=$(readelf -h -W "$input" | sed -n 's/.*Number of section headers: *//p')
    out_sections=$(readelf -h -W "$output" | sed -n 's/.*Number of section headers: *//p')
    in_loads=$(count '^  LOAD' "$(readelf -l -W "$input")")
    out_loads=$(count '^  LOAD' "$(readelf -l -W "$output")")
    case $name in
        *_big)
            [ "$out_sections" -eq $((in_sections - 1)) ] || fail "$name: $out_sections sections, not one less"
            [ "$out_loads" -eq $((in_loads - 1)) ] || fail "$name: $out_loads segments, not one less"
            grep -q ' \.text2 ' <<<"$sections" && fail "$name: .text2 not merged"
            grep -qE ' \.text +PROGBITS +00008000 [0-9a-f]+ 000200 ' <<<"$sections" || fail "$name: .text not 0x200 long"
            grep -qE 'LOAD .* 0x00008000 0x00008000 0x00200 0x00200 R E' "$work/$name.readelf" ||
                fail "$name: no merged code segment"
            ;;
        *)
            [ "$out_sections" -eq "$in_sections" ] || fail "$name: section count changed"
            [ "$out_loads" -eq "$in_loads" ] || fail "$name: segment count changed"
            ;;
    esac
    [ "$name" != sh_little ] || grep -qE 'Flags: +0xd,' "$work/$name.readelf" || fail "$name: e_flags not 13"

    # The bytes a loader sees are the input's.
    order=$(case $name in *_big) echo big ;; *) echo little ;; esac)
    objcopy -I elf32-$order -O binary "$input" "$work/$name.in.bin" &&
        objcopy -I elf32-$order -O binary "$output" "$work/$name.out.bin" &&
        cmp "$work/$name.in.bin" "$work/$name.out.bin" || fail "$name: loadable bytes differ"
    if [ "$name" = arm_little ]; then
        arm-none-eabi-objcopy -O binary -j P "$input" "$work/P.bin" &&
            arm-none-eabi-objcopy -O binary -j .text "$output" "$work/text.bin" &&
            cmp "$work/P.bin" "$work/text.bin" || fail "$name: code bytes of P and .text differ"
    fi
    # GCC's line programs and call frames mean the same after the rewrite.
    case $name in arm_*)
        cmp -s <(readelf --debug-dump=decodedline "$input" | sed 1,3d) \
            <(readelf --debug-dump=decodedline "$output" | sed 1,3d) || fail "$name: line rows differ"
        cmp -s <(readelf --debug-dump=frames-interp "$input") <(readelf --debug-dump=frames-interp "$output") ||
            fail "$name: call-frame rules differ"
        readelf --debug-dump=frames "$output" | grep -q 'Version: *3$' || fail "$name: CIE not of version 3"
        readelf --debug-dump=rawline "$output" | grep "Initial value of 'is_stmt'" | grep -qv ': *1$' &&
            fail "$name: a line program does not start in a statement"
        ;;
    esac
    if [ -n "$same_as" ]; then
        cmp "$output" "$same_as/$name.elf" || fail "$name: not the same bytes as $same_as/$name.elf"
    fi
done
[ $failures -eq 0 ] && echo "all fixtures converted as expected"
exit $((failures > 0))
