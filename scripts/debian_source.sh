# shellcheck shell=bash
# Sourced by scripts/setup.sh and scripts/openssl_windows.sh.
#   debian_source PACKAGE[=VERSION] FOLDER
# Unpacks Debian's source package of PACKAGE (Debian's own patches applied) into FOLDER
# and prints the path of the unpacked tree. apt-get source needs source entries: they are
# made from the machine's own package sources in a scratch folder, so the system's apt
# setup is left as it is.
debian_source() {
    local want=$1 into=$2 scratch f unpacked
    scratch=$(mktemp -d)
    chmod 755 "$scratch"  # apt downloads as its own user
    mkdir -p "$scratch/parts" "$scratch/lists/partial" "$into"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$scratch/parts/$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$scratch/sources.list"
    else
        : >"$scratch/sources.list"
    fi
    local apt_src=(-o "Dir::Etc::SourceList=$scratch/sources.list" -o "Dir::Etc::SourceParts=$scratch/parts"
                   -o "Dir::State::Lists=$scratch/lists")
    if ! apt-get "${apt_src[@]}" update -qq </dev/null >/dev/null ||
       ! (cd "$scratch" && apt-get "${apt_src[@]}" source -qq "$want" </dev/null >/dev/null 2>&1); then
        echo "debian_source: apt-get source $want failed" >&2
        rm -rf "$scratch"
        return 1
    fi
    unpacked=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d ! -name parts ! -name lists | head -1)
    if [ -z "$unpacked" ]; then
        echo "debian_source: $want unpacked nothing" >&2
        rm -rf "$scratch"
        return 1
    fi
    rm -rf "${into:?}/$(basename "$unpacked")"
    mv "$unpacked" "$into/"
    rm -rf "$scratch"
    printf '%s\n' "$into/$(basename "$unpacked")"
}
