# Flags every target of the project shares.
add_library(ordalo_common INTERFACE)
target_compile_features(ordalo_common INTERFACE cxx_std_20)
target_compile_options(ordalo_common INTERFACE -Wall -Wextra)
target_compile_definitions(ordalo_common INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(ORDALO_SANITIZE)
    target_compile_options(ordalo_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(ordalo_common INTERFACE -fsanitize=address,undefined)
endif()

# The two program variants. Libraries that differ between them are created once per variant by
# ordalo_variant_library(); ORDALO_BITS is PUBLIC so that everything linking a variant sees it.
set(ORDALO_VARIANTS 32 16)

function(ordalo_variant_library base bits)
    set(target ${base}${bits})
    add_library(${target} STATIC ${ARGN})
    target_compile_definitions(${target} PUBLIC ORDALO_BITS=${bits})
    target_link_libraries(${target} PUBLIC ordalo_common)
endfunction()
