# Test helpers. Fixture tables are read in place from ../shared/fixtures (beside the checkout);
# tests that need them skip when the folder is absent.
include(GoogleTest)
find_package(GTest REQUIRED)

get_filename_component(ORDALO_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/../shared/fixtures" ABSOLUTE)
set(ORDALO_TEST_RUNTIME_DIR "${CMAKE_BINARY_DIR}/test-runtime")
file(MAKE_DIRECTORY "${ORDALO_TEST_RUNTIME_DIR}")

# ordalo_add_gtest(name SOURCES ... LIBS ... [QT])
# QT: the test's main creates a QApplication; it runs on the offscreen platform.
function(ordalo_add_gtest name)
    cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ordalo_common ${T_LIBS} GTest::gtest)
    if(NOT T_QT)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_compile_definitions(${name} PRIVATE
        ORDALO_FIXTURES_DIR="${ORDALO_FIXTURES_DIR}"
        ORDALO_BINARY_DIR="${CMAKE_BINARY_DIR}"
        ORDALO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set(envfile "${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake")
    file(WRITE "${envfile}"
        "foreach(t IN LISTS ${name}_TESTS)\n"
        "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${ORDALO_TEST_RUNTIME_DIR};LC_ALL=C.UTF-8\")\n"
        "endforeach()\n")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_LIST ${name}_TESTS)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${envfile}")
endfunction()
