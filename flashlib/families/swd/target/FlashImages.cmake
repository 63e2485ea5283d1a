# Included by the family folder: the flash-library images and the external-memory loaders, built from the
# Thumb sources beside this file. The images are embedded in the library;
# the loaders are files in the Resources folder beside the executable.
find_program(ARM_GCC arm-none-eabi-gcc REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)

set(swd_target_dir ${CMAKE_CURRENT_SOURCE_DIR}/target)
set(swd_image_dir ${CMAKE_CURRENT_BINARY_DIR}/target)
file(MAKE_DIRECTORY ${swd_image_dir})

# name:core:sequencer:size
set(swd_flash_libraries
    FerroC_CM23:cortex-m23:0x407FE000:2476
    FerroC_CM4:cortex-m4:0x407FE000:1708
    FerroD_CM23:cortex-m23:0x407FE100:2276
    FerroD_CM23_B:cortex-m23:0x407FE100:2332
    FerroD_CM23_C:cortex-m23:0x407FE100:1256
    KilnF_CM4:cortex-m4:0x4001C000:1124
    COMET_CM33:cortex-m33:0x4001C000:1888)

set(swd_image_sources)
foreach(spec ${swd_flash_libraries})
  string(REPLACE ":" ";" entry ${spec})
  list(GET entry 0 name)
  list(GET entry 1 core)
  list(GET entry 2 sequencer)
  list(GET entry 3 size)
  set(object ${swd_image_dir}/flm_${name}.o)
  set(binary ${swd_image_dir}/flm_${name}.bin)
  set(source ${swd_image_dir}/flm_${name}.cpp)
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${ARM_GCC} -mcpu=${core} -mthumb -c -DFLASH_SEQUENCER=${sequencer} -DIMAGE_SIZE=${size}
            ${swd_target_dir}/flash_library.S -o ${object}
    COMMAND ${ARM_OBJCOPY} -O binary -j .text ${object} ${binary}
    DEPENDS ${swd_target_dir}/flash_library.S
    COMMENT "Thumb flash library ${name}")
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${binary} -DOUTPUT=${source} -DSYMBOL=flm_${name}
            -P ${swd_target_dir}/EmbedImage.cmake
    DEPENDS ${binary} ${swd_target_dir}/EmbedImage.cmake)
  list(APPEND swd_image_sources ${source})
endforeach()
target_sources(qvl_family_swd PRIVATE ${swd_image_sources})

set(SWD_LOADER_DIR ${CMAKE_BINARY_DIR}/Resources/ExternalMemory/LYX/Loader CACHE INTERNAL "")
set(swd_loaders)
foreach(spec cm4:cortex-m4 cm33:cortex-m33)
  string(REPLACE ":" ";" entry ${spec})
  list(GET entry 0 core)
  list(GET entry 1 cpu)
  set(object ${swd_image_dir}/exflash_loader_${core}.o)
  set(hex ${SWD_LOADER_DIR}/exflash_loader_${core}.hex)
  add_custom_command(
    OUTPUT ${hex}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SWD_LOADER_DIR}
    COMMAND ${ARM_GCC} -mcpu=${cpu} -mthumb -c ${swd_target_dir}/external_loader.S -o ${object}
    COMMAND ${ARM_OBJCOPY} -O ihex -j .text ${object} ${hex}
    DEPENDS ${swd_target_dir}/external_loader.S
    COMMENT "Thumb external-memory loader ${core}")
  list(APPEND swd_loaders ${hex})
endforeach()
add_custom_target(swd_external_loaders ALL DEPENDS ${swd_loaders})
add_dependencies(qvl_family_swd swd_external_loaders)
