// Extension lists as GL, GLX and EGL give them: names apart by spaces.
#ifndef EXTLIST_H_
#define EXTLIST_H_

// Whether the list (null: none) names the extension, as a whole name.
int ext_listed(const char *all, const char *name);

#endif
