# Cases of the layering check, each a small tree of core/ and ui/ made afresh:
#   cmake -DCHECK=tools/check-layers.sh -DWORK=<folder> -P CheckLayersTest.cmake
set(failures 0)

# layers_case(NAME EXPECT pass|fail [OUTPUT text] FILES path content ...)
function(layers_case name)
  cmake_parse_arguments(C "" "EXPECT;OUTPUT" "FILES" ${ARGN})
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  # Every case starts from the same good tree: three rooms and a wired later collaborator.
  file(WRITE ${tree}/core/CMakeLists.txt "")
  file(WRITE ${tree}/core/format/Block.h "#pragma once\n#include \"Bytes.h\"\n")
  file(WRITE ${tree}/core/format/Bytes.h "#pragma once\n")
  file(WRITE ${tree}/core/store/Storage.h "#pragma once\n#include \"format/Block.h\"\n#include <vector>\n")
  file(WRITE ${tree}/core/accounts/Accounts.h "#pragma once\n#include \"store/Storage.h\"\n")
  file(WRITE ${tree}/core/accounts/AccountRows.cpp
       "#include \"accounts/Accounts.h\"\n#include \"transactions/Transactions.h\"\n#include \"nlohmann/json.hpp\"\n")
  file(WRITE ${tree}/core/transactions/Transactions.h "#pragma once\n#include \"accounts/Accounts.h\"\n")
  # The window layer: a bottom room and a page above it, reading the services, the kit and the model.
  file(WRITE ${tree}/services/Document.h "#pragma once\n#include \"store/Storage.h\"\n")
  file(WRITE ${tree}/services/fileio/CsvReader.h "#pragma once\n")
  file(WRITE ${tree}/kit/Theme.h "#pragma once\n")
  file(WRITE ${tree}/ui/CMakeLists.txt "")
  file(WRITE ${tree}/ui/common/FormParts.h "#pragma once\n#include <QString>\n#include \"kit/Theme.h\"\n")
  file(WRITE ${tree}/ui/register/TransactionsFrame.h "#pragma once\n#include \"ui/common/FormParts.h\"\n")
  file(WRITE ${tree}/ui/register/TransactionsFrame.cpp
       "#include \"ui/register/TransactionsFrame.h\"\n\n#include \"services/Document.h\"\n#include \"services/fileio/CsvReader.h\"\n#include \"store/Storage.h\"\n")
  file(WRITE ${tree}/tests/ui/register/TransactionsFrameTest.cpp
       "#include \"ui/register/TransactionsFrame.h\"\n#include \"../NewBook.h\"\n")
  list(LENGTH C_FILES count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET C_FILES ${i} path)
      list(GET C_FILES ${j} content)
      file(WRITE ${tree}/${path} "${content}")
    endforeach()
  endif()
  execute_process(COMMAND bash ${CHECK} ${tree} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  set(ok TRUE)
  if(C_EXPECT STREQUAL "pass" AND NOT rc EQUAL 0)
    set(ok FALSE)
  elseif(C_EXPECT STREQUAL "fail" AND rc EQUAL 0)
    set(ok FALSE)
  endif()
  if(C_OUTPUT)
    string(FIND "${out}" "${C_OUTPUT}" at)
    if(at EQUAL -1)
      set(ok FALSE)
    endif()
  endif()
  if(NOT ok)
    message(SEND_ERROR "case ${name}: expected ${C_EXPECT} with \"${C_OUTPUT}\", got ${rc}:\n${out}")
  endif()
endfunction()

layers_case(good EXPECT pass OUTPUT "include downward only (6 files)")
layers_case(good_ui EXPECT pass OUTPUT "The rooms of ui/ include downward only (3 files)")
layers_case(upward_header EXPECT fail
  OUTPUT "core/store/Storage.h:3: #include \"accounts/Accounts.h\"\n    store may not include accounts"
  FILES core/store/Storage.h "#pragma once\n#include \"format/Block.h\"\n#include \"accounts/Accounts.h\"\n")
layers_case(upward_source EXPECT fail OUTPUT "core/store/Storage.cpp:1:"
  FILES core/store/Storage.cpp "#include \"book/DataBase.h\"\n" core/book/DataBase.h "#pragma once\n")
# The wired collaborators may be read by the accounts' sources only.
layers_case(later_in_header EXPECT fail OUTPUT "accounts may not include transactions"
  FILES core/accounts/Accounts.h "#pragma once\n#include \"transactions/Transactions.h\"\n")
layers_case(later_not_wired EXPECT fail OUTPUT "core/accounts/AccountRows.cpp:2:"
  FILES core/accounts/AccountRows.cpp "#include \"accounts/Accounts.h\"\n#include \"transactions/Import.h\"\n"
        core/transactions/Import.h "#pragma once\n")
layers_case(bare_name EXPECT fail OUTPUT "name the room: \"store/Storage.h\""
  FILES core/transactions/Transactions.h "#pragma once\n#include \"Storage.h\"\n")
layers_case(bare_format_name EXPECT fail OUTPUT "name the room: \"format/Block.h\""
  FILES core/store/Storage.h "#pragma once\n  #  include \"Block.h\"\n")
layers_case(format_names_model EXPECT fail OUTPUT "format knows no model class"
  FILES core/format/Bytes.h "#pragma once\n#include \"store/Storage.h\"\n")
layers_case(format_names_model_bare EXPECT fail OUTPUT "core/format/Bytes.h:2:"
  FILES core/format/Bytes.h "#pragma once\n#include \"Storage.h\"\n")
layers_case(file_outside_rooms EXPECT fail OUTPUT "core/Loose.cpp: a file outside every room"
  FILES core/Loose.cpp "\n")
layers_case(unknown_room EXPECT fail OUTPUT "core/gadgets/: a room the order does not know"
  FILES core/gadgets/Gadget.h "#pragma once\n")

# The window layer: headers named by their path from the root, rooms included downward only.
layers_case(ui_upward EXPECT fail
  OUTPUT "ui/common/FormParts.h:2: #include \"ui/register/TransactionsFrame.h\"\n    common may not include register"
  FILES ui/common/FormParts.h "#pragma once\n#include \"ui/register/TransactionsFrame.h\"\n")
layers_case(ui_bare_window_header EXPECT fail OUTPUT "name its folder: \"ui/common/FormParts.h\""
  FILES ui/register/TransactionsFrame.h "#pragma once\n#include \"FormParts.h\"\n")
layers_case(ui_bare_service EXPECT fail OUTPUT "ui/register/TransactionsFrame.cpp:3:"
  FILES ui/register/TransactionsFrame.cpp
        "#include \"ui/register/TransactionsFrame.h\"\n\n#include \"Document.h\"\n")
layers_case(ui_services_subfolder EXPECT fail OUTPUT "name its folder: \"services/fileio/CsvReader.h\""
  FILES ui/register/TransactionsFrame.cpp "#include \"fileio/CsvReader.h\"\n")
layers_case(ui_bare_kit EXPECT fail OUTPUT "name its folder: \"kit/Theme.h\""
  FILES ui/common/FormParts.h "#pragma once\n#include \"Theme.h\"\n")
layers_case(ui_test_bare_name EXPECT fail OUTPUT "tests/ui/register/TransactionsFrameTest.cpp:1:"
  FILES tests/ui/register/TransactionsFrameTest.cpp "#include \"TransactionsFrame.h\"\n")
layers_case(ui_unknown_room_included EXPECT fail OUTPUT "ui/gadgets/ is no room of the window layer"
  FILES ui/register/TransactionsFrame.h "#pragma once\n#include \"ui/gadgets/Gadget.h\"\n")
layers_case(ui_unknown_room EXPECT fail OUTPUT "ui/gadgets/: a room the order does not know"
  FILES ui/gadgets/Gadget.h "#pragma once\n")
layers_case(ui_file_outside_rooms EXPECT fail OUTPUT "ui/Loose.cpp: a file outside every room"
  FILES ui/Loose.cpp "\n")
