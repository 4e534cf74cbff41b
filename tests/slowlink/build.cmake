# The slow-link run of the cloud stores (scripts/cloud-slow-link): built with the tests, never run
# by CTest, since at its rate one run takes many minutes.
add_executable(drennvale-cloud-slow-link ${CMAKE_CURRENT_LIST_DIR}/cloud_slow_link.cpp)
drennvale_test_program(drennvale-cloud-slow-link)
