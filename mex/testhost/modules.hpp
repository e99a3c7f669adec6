// SPDX-License-Identifier: BSD-3-Clause
// The modules' entries as compiled for the substitute host (each under its own name, so that
// one program can call all three).
#pragma once

#include "mex.h"

extern "C" {
// Every entry here has the signature of testhost::Entry, so each can be passed to testhost::call.
// With C linkage the parameter types are not part of the symbol, so the linker will not notice a
// declaration that differs from its definition.
void Pick_Dir_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Forward_Complex_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Backward_Complex_mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                         const mxArray* prhs[]);
void Brivel_Keep_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// Asking for a second output also returns the picked directions, as a row with one value a patch.
void Brivel_Denoise_Picture_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Paste_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Pick_Dir_Rated_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Coded_Rate_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Quantise_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Dequantise_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Block_Transform_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// The stream is output 0 and is created last; outputs 1 to 3 are created only when nlhs asks for
// them.
void Brivel_Encode_Picture_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// Takes the stream and then maxPixels; a damaged slice leaves output 0 null.
void Brivel_Decode_Stream_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void Brivel_Denoise_Groups_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}
