// SPDX-License-Identifier: BSD-3-Clause
/* Substitute host for tests, fuzzing and benchmarks: declares just the array and extension
   operations the modules use. The arrays live in testhost.cpp; testhost.hpp lets tests make
   them and call modules. */
#pragma once

#include <cstddef>

struct mxArray_tag;
typedef struct mxArray_tag mxArray;
typedef std::size_t mwSize;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;
typedef enum { mxUNKNOWN_CLASS = 0, mxDOUBLE_CLASS = 6, mxUINT8_CLASS = 9 } mxClassID;

extern "C" {
double* mxGetPr(const mxArray* a);
double* mxGetPi(const mxArray* a);
std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsSparse(const mxArray* a);
mxArray* mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID id, mxComplexity complexity);
mxArray* mxCreateUninitNumericArray(mwSize ndim, const mwSize* dims, mxClassID id,
                                    mxComplexity complexity);
const mwSize* mxGetDimensions(const mxArray* a);
bool mxIsUint8(const mxArray* a);
void* mxGetData(const mxArray* a);
void mxDestroyArray(mxArray* a);
void mexErrMsgTxt(const char* message);
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);
int mexEvalString(const char* command);
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...);
int mexPrintf(const char* format, ...);
}
