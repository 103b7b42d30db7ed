# What a process's resident memory is made of, from /proc/PID/smaps: sums of Rss and
# Pss (kB) per part, one line each: "part rss pss mappings".
#   awk -v exe=PATH_OF_EXECUTABLE -v own=FOLDER_OF_OUR_LIBRARIES -f smaps_parts.awk /proc/PID/smaps
# Anonymous memory is told apart by its layout, as the loader and glibc make it: the
# zero-initialised data (.bss) of the executable or a library is the anonymous mapping
# right after that file's last mapping; a thread's stack is a read-write mapping right
# above its guard page (a small inaccessible mapping); a thread's malloc arena is a
# read-write mapping right below the reserved, inaccessible rest of its 64 MB. The rest
# is "anon" (large allocations, the C++ runtime's pools...).
function hex(s,    i, n, c) {
    n = 0
    s = tolower(s)
    for (i = 1; i <= length(s); i++) {
        c = index("0123456789abcdef", substr(s, i, 1)) - 1
        n = n * 16 + c
    }
    return n
}
/^[0-9a-fA-F]+-[0-9a-fA-F]+ / {
    m++
    split($1, a, "-")
    lo[m] = hex(a[1]); hi[m] = hex(a[2]); perms[m] = $2
    path[m] = ""
    if (NF >= 6) { path[m] = $6; for (i = 7; i <= NF; i++) path[m] = path[m] " " $i }
    rss[m] = 0; pss[m] = 0
    next
}
/^Rss:/ { rss[m] = $2 }
/^Pss:/ { pss[m] = $2 }
END {
    for (i = 1; i <= m; i++) {
        p = path[i]
        inaccessible = (perms[i] ~ /^---/)
        if (p == "[heap]") part = "heap"
        else if (p == "[stack]") part = "main_stack"
        else if (p ~ /^\[/) part = "kernel"
        else if (p == exe) part = "executable"
        else if (p ~ /\.so/ && own != "" && index(p, own) == 1) part = "our_libraries"
        else if (p ~ /\.so/) part = "system_libraries"
        else if (p != "") part = "other_files"
        else if (inaccessible) part = "reserved"
        else if (i > 1 && path[i - 1] != "" && path[i - 1] !~ /^\[/ && hi[i - 1] == lo[i]) {
            if (path[i - 1] == exe) part = "executable_bss"
            else if (own != "" && index(path[i - 1], own) == 1) part = "our_libraries"
            else if (path[i - 1] ~ /\.so/) part = "system_libraries"
            else part = "other_files"
        }
        else if (i > 1 && path[i - 1] == "" && perms[i - 1] ~ /^---/ && hi[i - 1] == lo[i] \
                 && hi[i - 1] - lo[i - 1] <= 65536) part = "thread_stacks"
        else if (i < m && path[i + 1] == "" && perms[i + 1] ~ /^---/ && hi[i] == lo[i + 1]) part = "thread_heaps"
        else part = "anon"
        r[part] += rss[i]; s[part] += pss[i]; n[part]++
    }
    for (part in r) printf "%s %d %d %d\n", part, r[part], s[part], n[part]
}
