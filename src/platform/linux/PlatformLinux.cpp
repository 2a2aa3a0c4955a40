// Anchor of the platform_linux library; the implementations live in their own files.
namespace parlovo {
int platformLinuxAnchor = 0;
}
