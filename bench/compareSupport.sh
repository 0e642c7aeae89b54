# Sourced by the scripts that time tervane against Quantum ESPRESSO's projwfc.x: the
# interleaved runs of both programs and their medians. Expects $shared (the shared data
# folder), $tervane (the program to time) and $repeats (runs per program) to be set.

median() { sort -g | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

# timeRuns CALC RUN THREADS: projwfc.x on the calculation folder CALC and tervane in its
# folder RUN, one run of each in turn, $repeats times, on THREADS threads/processes; sets
# tervaneRuns and projwfcRuns (seconds of each run) and tervaneMedian and projwfcMedian
timeRuns() {
    local calc="$1" run="$2" n="$3" r t0 t1
    tervaneRuns=(); projwfcRuns=()
    for ((r = 1; r <= repeats; r++)); do
        projwfcRuns+=("$(NPS="$n" bash "$shared/perf-case/time-projwfc.sh" "$calc" 1 |
            awk '/NP=/ { for (i = 1; i <= NF; i++) if ($i == "min") print $(i + 1) }')")
        t0=$(date +%s.%N)
        (cd "$run" && OMP_NUM_THREADS="$n" "$tervane" > /dev/null)
        t1=$(date +%s.%N)
        tervaneRuns+=("$(seconds "$t0" "$t1")")
    done
    tervaneMedian=$(printf '%s\n' "${tervaneRuns[@]}" | median)
    projwfcMedian=$(printf '%s\n' "${projwfcRuns[@]}" | median)
}
