#include "registry/RunState.h"

namespace bm {

TUserRecord CurUser;
std::int32_t CurTSID = 0;
std::int32_t CurGroupID = 0;
TBatGroupRecord CurGroup;
std::string SelectMode;
std::string BackupOp;
std::string BackupPath;

}  // namespace bm
