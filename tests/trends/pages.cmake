# Tests of the statistics page, its bar chart, the fault history page and the curve recording
# page: their rules on their own, and the pages against the simulated line.
karvel_add_test(tst_statisticsbarpanel SOURCES tst_statisticsbarpanel.cpp LIBS trends resources)
karvel_add_test(tst_statistics SOURCES tst_statistics.cpp LIBS trends resources)
karvel_add_test(tst_statistics_line SOURCES tst_statistics_line.cpp
                LIBS trends resources testsupport TIMEOUT 240)
karvel_add_test(tst_history SOURCES tst_history.cpp LIBS trends resources storetestsupport)
karvel_add_test(tst_history_line SOURCES tst_history_line.cpp
                LIBS trends resources storetestsupport testsupport TIMEOUT 240)
karvel_add_test(tst_curvepage SOURCES tst_curvepage.cpp LIBS trends resources storetestsupport)
