# The built-in configuration schema: src/framework/nexora_schema.json compiled into
# zu_core as the character array Tarvelo::NexoraSchemaText (a step of the production build).
set(ZU_NEXORA_SCHEMA_JSON ${CMAKE_SOURCE_DIR}/src/framework/nexora_schema.json)
set(ZU_NEXORA_SCHEMA_CPP ${CMAKE_BINARY_DIR}/generated/NexoraSchemaText.cpp)
add_custom_command(
  OUTPUT ${ZU_NEXORA_SCHEMA_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${ZU_NEXORA_SCHEMA_JSON} -DOUTPUT=${ZU_NEXORA_SCHEMA_CPP}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_schema.cmake
  DEPENDS ${ZU_NEXORA_SCHEMA_JSON} ${CMAKE_CURRENT_LIST_DIR}/embed_schema.cmake
  COMMENT "Embedding the built-in configuration schema"
  VERBATIM)
target_sources(zu_core PRIVATE ${ZU_NEXORA_SCHEMA_CPP})
