/*
 * cmpdsxmsg.h - status codes of the data-set access layer's messages (group
 * 25 of the library's messages, shared with the program store: message n is
 * 0x80FFC801 + (n - 1); texts in messages/lorrim_catalog.cpp).
 */
#ifndef DATASET_CMPDSXMSG_H
#define DATASET_CMPDSXMSG_H

#define QKCMP_DSX_COLLNG           0x80FFC98Cu /* Data set column '%hs' must be defined with length %d in %.*hS. */
#define QKCMP_DSX_COLNUM           0x80FFC98Du /* Data set column '%hs' must be NUMERIC in %.*hS. */
#define QKCMP_DSX_COLCHAR          0x80FFC98Eu /* Data set column '%hs' must be CHARACTER in %.*hS. */
#define QKCMP_DSX_MEMREAD          0x80FFC98Fu /* Unable to allocate memory to read data set %.*hS. */
#define QKCMP_DSX_COLNOTFOUND      0x80FFC990u /* Required column '%hs' not found in data set %.*hS. */
#define QKCMP_DSX_INCPATHINFO      0x80FFC991u /* Incomplete path information, cannot open data set %.*hS. */

#endif /* DATASET_CMPDSXMSG_H */
