/* Substitute host for tests, fuzzing and benchmarks: declares just the array and extension
   operations the modules use. The arrays live in testhost.cpp; testhost.hpp lets tests make
   them and call modules. */
#pragma once

#include <cstddef>

struct mxArray_tag;
typedef struct mxArray_tag mxArray;
typedef std::size_t mwSize;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

extern "C" {
double* mxGetPr(const mxArray* a);
double* mxGetPi(const mxArray* a);
std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsSparse(const mxArray* a);
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
void mxDestroyArray(mxArray* a);
void mexErrMsgTxt(const char* message);
}
