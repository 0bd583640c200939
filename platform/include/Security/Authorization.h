// Stand-in for Security's Authorization.h: only the reference type, which the shared file lists
// keep without looking inside.
#ifndef KVT_STANDIN_AUTHORIZATION_H
#define KVT_STANDIN_AUTHORIZATION_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct AuthorizationOpaqueRef* AuthorizationRef;

CF_EXTERN_C_END

#endif
