# Sourced by the test scripts: a private, quiet Wine prefix under build/ that never
# prompts (or the one WINEPREFIX names, for a run beside others), and the Windows build
# to test in it.
#
# The product is the 32-bit build (build/win32) and runs under 32-bit Wine. Some hosts
# run a kernel without 32-bit process support, where no 32-bit Wine can start; there
# the same code, built for 64-bit Windows (build/win64), is tested under wine64.
WINE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    export WINEARCH=win32
    export WINEPREFIX="${WINEPREFIX:-$WINE_ROOT/build/wineprefix32}"
    WINE_BIN=/usr/lib/wine/wine
    WINE_PRESET=win32
else
    export WINEARCH=win64
    export WINEPREFIX="${WINEPREFIX:-$WINE_ROOT/build/wineprefix64}"
    WINE_BIN=/usr/lib/wine/wine64
    WINE_PRESET=win64
fi
WINE_BUILD="$WINE_ROOT/build/$WINE_PRESET"

wine_ready() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        "$WINE_BIN" wineboot -i </dev/null >/dev/null 2>&1 || true
        wineserver -w
    fi
}

# Ends, by their ids, the processes that Wine runs in this prefix and that are still
# there after its server was told to end (a device host left waiting, say): Wine's own
# processes whose environment names this prefix, and no other process.
wine_end_prefix_processes() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] && continue
        tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qiE 'wine|\.exe' || continue
        if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            kill -9 "$pid" 2>/dev/null
        fi
    done
}

# Runs a Windows program under Wine with a virtual X display (windows need one).
wine_run() {
    xvfb-run -a -s "-screen 0 1024x768x24" "$WINE_BIN" "$@"
}
