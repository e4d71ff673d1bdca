# Sourced by ./test and tools/sanitize.sh: how many tests ctest runs at once.
#
# A test spends most of its time waiting on the simulated line (answers, timeouts, the pages'
# pacing): on two CPUs, one test per CPU kept them an eighth busy, and on eight CPUs sixteen
# tests at once kept the machine under a third busy. ./test runs four tests per CPU, at most
# sixteen unless there are more CPUs than that; tools/sanitize.sh sets tests_per_cpu to 2 and
# the most to 8, as its tests take several times the CPU and at four per CPU some ran past
# their time on two CPUs. KARVEL_TEST_JOBS sets the number.
cpus=$(nproc)
most_test_jobs=${most_test_jobs:-16}
test_jobs=$((cpus * ${tests_per_cpu:-4}))
if ((test_jobs > most_test_jobs)); then
    test_jobs=$((cpus > most_test_jobs ? cpus : most_test_jobs))
fi
test_jobs=${KARVEL_TEST_JOBS:-$test_jobs}
