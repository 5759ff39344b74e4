/* Qt's version tag (the reference that makes lumora need the Qt release it
   was built against) is referenced by nothing: kept through the linker's
   collection of unused sections. Added to the default layout. */
SECTIONS {
  .qtversion : { KEEP(*(.qtversion)) }
}
INSERT AFTER .data;
