# Sourced by ./test: how much slower than a quiet machine the tests will run, as the factor
# KARVEL_TEST_SLOWDOWN that stretches every bound a test keeps in time (tests/support/testtime.h).
#
# The tests wait on the simulated line far more than they compute, so what slows them is not
# their own work but other work that keeps their threads and the simulator's from running on
# time: a test's answer read 100 ms late on a machine with twice as many runnable tasks as
# CPUs looks like a unit that answered late. The factor is one plus the runnable tasks beyond
# this script per CPU, the larger of the 1-minute load and a second's samples of the tasks
# running now (the load lags a minute behind work that just began); below a quarter of the
# CPUs it is taken as a quiet machine. Set KARVEL_TEST_SLOWDOWN to choose the factor.
measured_slowdown() {
    local cpus load running=0 samples=10 i runnable busy
    cpus=$(getconf _NPROCESSORS_ONLN)
    read -r load _ </proc/loadavg
    for ((i = 0; i < samples; ++i)); do
        runnable=$(awk '/^procs_running/ { print $2 }' /proc/stat)
        # The sample's own awk is one of them.
        running=$((running + runnable - 1))
        sleep 0.1
    done
    awk -v load="$load" -v running="$running" -v samples="$samples" -v cpus="$cpus" 'BEGIN {
        busy = running / samples
        if (load > busy) busy = load
        pressure = busy / cpus
        if (pressure < 0.25) pressure = 0
        factor = 1 + pressure
        if (factor > 6) factor = 6
        printf "%.1f\n", factor
    }'
}
test_slowdown=${KARVEL_TEST_SLOWDOWN:-$(measured_slowdown)}
