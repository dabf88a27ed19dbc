/* A plug-in written in C as the public C API documents it, with the
   spellings the host's headers accept (mxCreateDoubleMatrix, mxREAL,
   mwIndex), that also calls operations the stand-in host does not provide,
   declared here as their authors' headers would. call_plugin must refuse it
   and name every one of those operations at once. */
#include "mex.h"

void *mxGetData(const mxArray *array);
mwIndex *mxGetIr(const mxArray *array);
int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name);

__attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray *plhs[], int nrhs,
                                                        const mxArray *prhs[]) {
  mwIndex rows = 2;
  (void)nlhs;
  plhs[0] = mxCreateDoubleMatrix(rows, 3, mxREAL);
  if (nrhs > 0 && mxGetData(prhs[0]) != NULL && mxGetIr(prhs[0]) != NULL) {
    mexCallMATLAB(0, NULL, 0, NULL, "disp");
  }
  mxDestroyArray(mxCreateDoubleMatrix(1, 1, mxCOMPLEX));
}
