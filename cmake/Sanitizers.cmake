# KOBAL_SANITIZE=address  : AddressSanitizer with UndefinedBehaviorSanitizer
# KOBAL_SANITIZE=thread   : ThreadSanitizer
set(KOBAL_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
if(KOBAL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(KOBAL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # The frame stream's fences order stores for readers in other processes, which
  # ThreadSanitizer cannot see; GCC warns that it does not model them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
elseif(NOT KOBAL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KOBAL_SANITIZE must be empty, address or thread")
endif()
