# Tests of the device main page: its rules on their own, and its read cycle against the
# simulated line.
karvel_add_test(tst_devicemainpage SOURCES tst_devicemainpage.cpp
                LIBS monitor resources storetestsupport)
karvel_add_test(tst_devicemainpage_line SOURCES tst_devicemainpage_line.cpp
                LIBS monitor resources storetestsupport testsupport TIMEOUT 240)
