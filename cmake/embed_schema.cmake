# cmake -DINPUT=schema.json -DOUTPUT=file.cpp -P embed_schema.cmake
file(READ ${INPUT} TEXT)
string(FIND "${TEXT}" ")nxschema\"" CLASH)
if(NOT CLASH EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n"
  "namespace Tarvelo {\n"
  "extern const char NexoraSchemaText[];\n"
  "const char NexoraSchemaText[] = R\"nxschema(${TEXT})nxschema\";\n"
  "} // namespace Tarvelo\n")
