// Anchor of the ui library; the window controllers and views live in their own files.
namespace parlovo {
int uiAnchor = 0;
}
