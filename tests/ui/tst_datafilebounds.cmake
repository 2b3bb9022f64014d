# Every file the program writes, through its own writer and back through its own reader: the writers and readers
# of every subsystem.
ktr_add_test(tst_datafilebounds SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_datafilebounds.cpp
    LIBS ktr_model ktr_market ktr_account ktr_support ktr_icons ktr_backup)
