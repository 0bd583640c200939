// Every class reaches the host through MyREALRegisterClass: it checks the class record and its
// tables, writes one debug line for every defect, adapts the flags to the host version, rounds the
// instance-data size, stamps the record with the class-record version chosen at entry and hands it
// over. The checks report and never repair: a class with defects is registered all the same.
#ifndef KVT_REGISTRATION_REGISTRATION_H
#define KVT_REGISTRATION_REGISTRATION_H

#include <cstdint>

#include "registration/ClassRecords.h"

// The version the static class records are written as.
constexpr int32_t kCurrentREALControlVersion = 15;

void MyREALRegisterClass(REALclassDefinition* classDefinition);

// The method and property tables of a class: instance and shared tables alike.
void CheckMethods(const char* className, const REALmethodDefinition* methods, uint64_t count);
void CheckProperties(const char* className, const REALproperty* properties, uint64_t count);

// Adapts the flags of every record of a table to the host version.
void FixFlags(REALmethodDefinition* methods, uint64_t count);
void FixFlags(REALproperty* properties, uint64_t count);

#endif
