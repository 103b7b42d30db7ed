# Sourced by the check scripts that end with one line "N passed, N failed" (the line
# scripts/test.sh counts). Gives:
# - passed, failed: the counts; check_passed NAME and check_failed NAME: one check's line
#   ("   ok    NAME", "   FAIL  NAME") and its count;
# - check NAME COMMAND...: one counted check, the command's output shown as it comes;
#   check_said NAME COMMAND...: the same, what the command said shown only when it fails;
# - scratch: a folder of the script's own, removed when the script ends; pids: the
#   processes the script started (pids+=($!)), ended then by their pid, and this prefix's
#   Wine server with them where the script set wine_used;
# - wait_for_port PORT SECONDS: until something listens on 127.0.0.1:PORT (status 1 when
#   nothing did in time);
# - check_counts: the final count line; its status is 0 when no check failed.

passed=0
failed=0
scratch=$(mktemp -d)
pids=()
check_cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${wine_used:-}" ] && wineserver -k 2>/dev/null
    rm -rf "$scratch"
}
trap check_cleanup EXIT
trap 'exit 1' INT TERM

check_passed() {
    echo "   ok    $1"
    passed=$((passed + 1))
}
check_failed() {
    echo "   FAIL  $1"
    failed=$((failed + 1))
}

check() {  # check NAME COMMAND...
    local name=$1
    shift
    if "$@"; then check_passed "$name"; else check_failed "$name"; fi
}

check_said() {  # check_said NAME COMMAND...
    local name=$1 said
    shift
    if said=$("$@" 2>&1); then
        check_passed "$name"
    else
        check_failed "$name"
        if [ -n "$said" ]; then echo "$said"; fi
    fi
}

wait_for_port() {  # wait_for_port PORT SECONDS
    for _ in $(seq $(($2 * 10))); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

check_counts() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
