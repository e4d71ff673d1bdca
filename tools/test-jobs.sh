# Sourced by ./test and tools/sanitize.sh: how many tests ctest runs at once.
#
# A test spends most of its time waiting on the simulated line (answers, timeouts, the pages'
# pacing): on two CPUs, one test per CPU kept them an eighth busy. ./test runs four tests per
# CPU; tools/sanitize.sh sets tests_per_cpu to 2, as its tests take several times the CPU
# and at four per CPU some ran past their time on two CPUs. Never more than eight at once
# unless there are more CPUs than that. KARVEL_TEST_JOBS sets the number.
cpus=$(nproc)
test_jobs=$((cpus * ${tests_per_cpu:-4}))
if ((test_jobs > 8)); then
    test_jobs=$((cpus > 8 ? cpus : 8))
fi
test_jobs=${KARVEL_TEST_JOBS:-$test_jobs}
