/* For allocation_faults.c, which is C: whether this allocation is the one
 * to fail (fault_injector.h). */
#ifndef FAULTS_ALLOCATION_FAULTS_H
#define FAULTS_ALLOCATION_FAULTS_H

#ifdef __cplusplus
extern "C" {
#endif

int faults_allocation_fails(const char* call);

#ifdef __cplusplus
}
#endif

#endif
