# Builds KARVEN's Windows installer from karven.wxs with wixl, for one architecture:
#   cmake -DWIXL=wixl -DARCH=x86|x64 -DVERSION=1.1.0 -DEXE=karven.exe -DLICENCE=LICENSE.txt
#         -DICON=karven.ico -DOUT=karven-1.1.0-win32.msi -P msi.cmake
# The build's msi target runs it; a test may run it with another version, to try an upgrade.
# Each architecture is a product of its own, with its own upgrade code and component IDs;
# these never change, or an upgrade would no longer find the version it replaces.
foreach(name WIXL ARCH VERSION EXE LICENCE ICON OUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "msi.cmake: ${name} is not given")
  endif()
endforeach()
if(ARCH STREQUAL x86)
  set(win64 no)
  set(upgrade 771b2c95-4adc-40b6-9162-715cebef4924)
  set(program 00c0780b-7841-492e-bb69-2e4fcb8b3d7c)
  set(licence e7ef80a3-996d-4a2c-9be2-8dc31efe5037)
  set(start_menu ee55ff40-ad3e-4a37-bdb1-a95b1e9eaae4)
elseif(ARCH STREQUAL x64)
  set(win64 yes)
  set(upgrade 8a65dbbf-1cc5-4310-b778-0412937d2d6f)
  set(program 83deb5c8-7f6d-4923-861e-fdc5e1264cc5)
  set(licence cc679cff-928f-463e-b54e-e6e0c1dbe962)
  set(start_menu b2b41cf1-38ea-4a4e-adda-8acdd9c1cf94)
else()
  message(FATAL_ERROR "msi.cmake: ARCH is x86 or x64, not ${ARCH}")
endif()
# wixl takes the files by names relative to the folder it runs in.
get_filename_component(out ${OUT} ABSOLUTE)
set(files ${out}.files)
file(REMOVE_RECURSE ${files})
file(MAKE_DIRECTORY ${files})
file(COPY_FILE ${EXE} ${files}/karven.exe)
file(COPY_FILE ${LICENCE} ${files}/LICENSE.txt)
file(COPY_FILE ${ICON} ${files}/karven.ico)
execute_process(
  COMMAND ${WIXL} --arch ${ARCH} -o ${out} -D Version=${VERSION} -D Win64=${win64}
          -D UpgradeCode=${upgrade} -D ProgramGuid=${program} -D LicenceGuid=${licence}
          -D StartMenuGuid=${start_menu} ${CMAKE_CURRENT_LIST_DIR}/karven.wxs
  WORKING_DIRECTORY ${files}
  RESULT_VARIABLE status)
file(REMOVE_RECURSE ${files})
if(NOT status EQUAL 0)
  file(REMOVE ${out})
  message(FATAL_ERROR "wixl could not build ${OUT}")
endif()
