# Tests of the live monitoring widgets and the description and decoding helpers.
karvel_add_test(tst_registerdecoder SOURCES tst_registerdecoder.cpp LIBS monitor)
karvel_add_test(tst_devicedescription SOURCES tst_devicedescription.cpp LIBS monitor)
karvel_add_test(tst_gauges SOURCES tst_gauges.cpp LIBS monitor resources)
karvel_add_test(tst_devicestatuspanel SOURCES tst_devicestatuspanel.cpp LIBS monitor resources)
karvel_add_test(tst_deviceinformation SOURCES tst_deviceinformation.cpp
                LIBS monitor resources testsupport)
karvel_add_test(tst_meteorlinecontrol SOURCES tst_meteorlinecontrol.cpp
                LIBS monitor resources testsupport)
