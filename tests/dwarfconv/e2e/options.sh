# The options that the converter's checks share, sourced by them:
#   read_options [--same-as DIR] [--drive Z:] -- CONVERTER...
# sets same_as and drive (empty when not given) and the converter command;
# fail reports one failure and counts it in failures.
read_options() {
    same_as= drive=
    while [ "$1" != "--" ]; do
        case $1 in
            --same-as) same_as=$2; shift 2 ;;
            --drive) drive=$2; shift 2 ;;
            *) echo "unknown option $1"; exit 2 ;;
        esac
    done
    shift
    converter=("$@")
}
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
