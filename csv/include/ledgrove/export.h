/* Symbol visibility for the ledgrove C interface.
 *
 * The library is built with hidden visibility; only declarations marked
 * LEDGROVE_EXPORT are exported from the shared library. Users of the
 * headers see an empty macro. */
#ifndef LEDGROVE_EXPORT_H_
#define LEDGROVE_EXPORT_H_

#if defined(LEDGROVE_BUILDING_LIBRARY) && defined(__GNUC__)
#define LEDGROVE_EXPORT __attribute__((visibility("default")))
#else
#define LEDGROVE_EXPORT
#endif

#endif /* LEDGROVE_EXPORT_H_ */
