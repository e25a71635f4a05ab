# libFuzzer targets, built only with -DORDALO_FUZZ=ON under clang. Each runs as a bounded CTest
# entry over a seed corpus made at test time from fixture tables (none when the fixtures are
# absent: the target then starts from nothing).
#
# ordalo_add_fuzzer(name SOURCES src... [LIBS lib...]
#                   [CORPUS fixture-subdir...] [PATTERNS glob...] [SECONDS n])
#   The sources define LLVMFuzzerTestOneInput (testsupport::FuzzOpenTables does the table work).
#   Every file in the CORPUS folders matching PATTERNS (default *.DB *.DBF, any letter case)
#   becomes one seed with its companion files.
set(ORDALO_FUZZ_ACTIVE OFF)
if(ORDALO_FUZZ)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(ORDALO_FUZZ_ACTIVE ON)
        target_compile_options(ordalo_common INTERFACE
            -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
        target_link_options(ordalo_common INTERFACE -fsanitize=address,undefined)
    else()
        message(WARNING "ORDALO_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++); no fuzz targets")
    endif()
endif()

set(ORDALO_FUZZ_SEED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/OrdaloFuzzSeeds.cmake")

function(ordalo_add_fuzzer name)
    if(NOT ORDALO_FUZZ_ACTIVE)
        return()
    endif()
    cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS;CORPUS;PATTERNS" ${ARGN})
    if(NOT F_SECONDS)
        set(F_SECONDS 30)
    endif()
    if(NOT F_PATTERNS)
        set(F_PATTERNS "*.DB" "*.DBF")
    endif()
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ordalo_common dbengine_fuzz_support ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus")
    string(REPLACE ";" "|" subdirs "${F_CORPUS}")
    string(REPLACE ";" "|" patterns "${F_PATTERNS}")
    add_test(NAME ${name}_seeds
        COMMAND ${CMAKE_COMMAND} "-DFIXTURES=${ORDALO_FIXTURES_DIR}" "-DSUBDIRS=${subdirs}"
                "-DPATTERNS=${patterns}" "-DOUT=${dir}" "-DSEEDER=$<TARGET_FILE:dbengine_fuzz_seed>"
                -P "${ORDALO_FUZZ_SEED_SCRIPT}")
    set_tests_properties(${name}_seeds PROPERTIES FIXTURES_SETUP ${name}_corpus)
    # New inputs go to work/; the seeds stay as made. -timeout catches hangs, -rss_limit_mb and
    # -malloc_limit_mb runaway memory.
    add_test(NAME ${name}
        COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=512
                -print_final_stats=1 "${dir}/work" "${dir}/seeds")
    math(EXPR limit "${F_SECONDS} + 120")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_corpus TIMEOUT ${limit}
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
