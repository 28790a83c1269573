; The shape of a generated entry that reads the floating-point status, with
; a counted loop and a loop that counts in floating point, each with one fast
; block, as clang's front end writes it (no LLVM passes): the fixture of
; plain_loops_test.cpp.

@qk_stop = external global i32, align 4

; Function Attrs: nounwind strictfp
define dso_local i32 @entry(double* noundef %a, double* noundef %out, double noundef %y) #0 {
entry:
  %retval = alloca i32, align 4
  %a.addr = alloca double*, align 8
  %out.addr = alloca double*, align 8
  %y.addr = alloca double, align 8
  %qkchkb = alloca i32, align 4
  %rc = alloca i32, align 4
  %s = alloca double, align 8
  %r = alloca double, align 8
  %qkli_1 = alloca i64, align 8
  %v = alloca double, align 8
  %cleanup.dest.slot = alloca i32, align 4
  %qkdi_2 = alloca double, align 8
  %v14 = alloca double, align 8
  store double* %a, double** %a.addr, align 8
  store double* %out, double** %out.addr, align 8
  store double %y, double* %y.addr, align 8
  %0 = bitcast i32* %qkchkb to i8*
  call void @llvm.lifetime.start.p0i8(i64 4, i8* %0) #4
  %1 = bitcast i32* %rc to i8*
  call void @llvm.lifetime.start.p0i8(i64 4, i8* %1) #4
  store i32 0, i32* %rc, align 4
  %2 = bitcast double* %s to i8*
  call void @llvm.lifetime.start.p0i8(i64 8, i8* %2) #4
  %conv = call double @llvm.experimental.constrained.sitofp.f64.i32(i32 0, metadata !"round.dynamic", metadata !"fpexcept.strict") #5
  store double %conv, double* %s, align 8
  %3 = bitcast double* %r to i8*
  call void @llvm.lifetime.start.p0i8(i64 8, i8* %3) #4
  %conv1 = call double @llvm.experimental.constrained.sitofp.f64.i32(i32 0, metadata !"round.dynamic", metadata !"fpexcept.strict") #5
  store double %conv1, double* %r, align 8
  store i64 1, i64* %qkli_1, align 8
  %4 = load i64, i64* %qkli_1, align 8
  %cmp = icmp sle i64 %4, 1000
  br i1 %cmp, label %if.then, label %if.end11

if.then:                                          ; preds = %entry
  br label %do.body

do.body:                                          ; preds = %do.cond, %if.then
  br label %QKPLAIN_0

QKPLAIN_0:                                        ; preds = %do.body
  %5 = bitcast double* %v to i8*
  call void @llvm.lifetime.start.p0i8(i64 8, i8* %5) #4
  %6 = load double*, double** %a.addr, align 8
  %7 = load i64, i64* %qkli_1, align 8
  %sub = sub nsw i64 %7, 1
  %arrayidx = getelementptr inbounds double, double* %6, i64 %sub
  %8 = load double, double* %arrayidx, align 8
  %mul = call double @llvm.experimental.constrained.fmul.f64(double %8, double 5.000000e-01, metadata !"round.dynamic", metadata !"fpexcept.strict") #5
  store double %mul, double* %v, align 8
  %9 = load double, double* %v, align 8
  %10 = load double, double* %v, align 8
  %cmp3 = call i1 @llvm.experimental.constrained.fcmp.f64(double %9, double %10, metadata !"une", metadata !"fpexcept.strict") #5
  br i1 %cmp3, label %if.then5, label %if.end

if.then5:                                         ; preds = %QKPLAIN_0
  store i32 5, i32* %cleanup.dest.slot, align 4
  br label %cleanup

if.end:                                           ; preds = %QKPLAIN_0
  %11 = load double, double* %s, align 8
  %12 = load double, double* %v, align 8
  %add = call double @llvm.experimental.constrained.fadd.f64(double %11, double %12, metadata !"round.dynamic", metadata !"fpexcept.strict") #5
  store double %add, double* %s, align 8
  store i32 0, i32* %cleanup.dest.slot, align 4
  br label %cleanup

cleanup:                                          ; preds = %if.then5, %if.end
  %13 = bitcast double* %v to i8*
  call void @llvm.lifetime.end.p0i8(i64 8, i8* %13) #4
  %cleanup.dest = load i32, i32* %cleanup.dest.slot, align 4
  switch i32 %cleanup.dest, label %cleanup35 [
    i32 0, label %cleanup.cont
    i32 5, label %CHECKB_0
  ]

cleanup.cont:                                     ; preds = %cleanup
  br label %ENDB_0

CHECKB_0:                                         ; preds = %cleanup
  store i32 0, i32* %qkchkb, align 4
  br label %QKCHKB

ENDB_0:                                           ; preds = %sw.bb, %cleanup.cont
  %14 = load volatile i32, i32* @qk_stop, align 4
  %tobool = icmp ne i32 %14, 0
  br i1 %tobool, label %if.then6, label %if.end7

if.then6:                                         ; preds = %ENDB_0
  store i32 3, i32* %rc, align 4
  br label %CMPEND

if.end7:                                          ; preds = %ENDB_0
  br label %do.cond

do.cond:                                          ; preds = %if.end7
  %15 = load i64, i64* %qkli_1, align 8
  %add8 = add nsw i64 %15, 1
  store i64 %add8, i64* %qkli_1, align 8
  %cmp9 = icmp sle i64 %add8, 1000
  br i1 %cmp9, label %do.body, label %do.end, !llvm.loop !4

do.end:                                           ; preds = %do.cond
  br label %if.end11

if.end11:                                         ; preds = %do.end, %entry
  store double 5.000000e-01, double* %qkdi_2, align 8
  br label %for.cond

for.cond:                                         ; preds = %for.inc, %if.end11
  %16 = load double, double* %qkdi_2, align 8
  %cmp12 = call i1 @llvm.experimental.constrained.fcmps.f64(double %16, double 1.000000e+01, metadata !"ole", metadata !"fpexcept.strict") #5
  br i1 %cmp12, label %for.body, label %for.end

for.body:                                         ; preds = %for.cond
  br label %QKPLAIN_1

QKPLAIN_1:                                        ; preds = %for.body
  %17 = bitcast double* %v14 to i8*
  call void @llvm.lifetime.start.p0i8(i64 8, i8* %17) #4
  %18 = load double, double* %qkdi_2, align 8
  %19 = load double, double* %qkdi_2, align 8
  %mul15 = call double @llvm.experimental.constrained.fmul.f64(double %18, double %19, metadata !"round.dynamic", metadata !"fpexcept.strict") #5
  store double %mul15, double* %v14, align 8
  %20 = load double, double* %v14, align 8
  %21 = load double, double* %v14, align 8
  %cmp16 = call i1 @llvm.experimental.constrained.fcmp.f64(double %20, double %21, metadata !"une", metadata !"fpexcept.strict") #5
  br i1 %cmp16, label %if.then18, label %if.end19

if.then18:                                        ; preds = %QKPLAIN_1
  store i32 13, i32* %cleanup.dest.slot, align 4
  br label %cleanup21

if.end19:                                         ; preds = %QKPLAIN_1
  %22 = load double, double* %r, align 8
  %23 = load double, double* %v14, align 8
  %add20 = call double @llvm.experimental.constrained.fadd.f64(double %22, double %23, metadata !"round.dynamic", metadata !"fpexcept.strict") #5
  store double %add20, double* %r, align 8
  store i32 0, i32* %cleanup.dest.slot, align 4
  br label %cleanup21

cleanup21:                                        ; preds = %if.then18, %if.end19
  %24 = bitcast double* %v14 to i8*
  call void @llvm.lifetime.end.p0i8(i64 8, i8* %24) #4
  %cleanup.dest22 = load i32, i32* %cleanup.dest.slot, align 4
  switch i32 %cleanup.dest22, label %cleanup35 [
    i32 0, label %cleanup.cont23
    i32 13, label %CHECKB_1
  ]

cleanup.cont23:                                   ; preds = %cleanup21
  br label %ENDB_1

CHECKB_1:                                         ; preds = %cleanup21
  store i32 1, i32* %qkchkb, align 4
  br label %QKCHKB

ENDB_1:                                           ; preds = %sw.bb34, %cleanup.cont23
  br label %for.inc

for.inc:                                          ; preds = %ENDB_1
  %25 = load double, double* %qkdi_2, align 8
  %add24 = call double @llvm.experimental.constrained.fadd.f64(double %25, double 5.000000e-01, metadata !"round.dynamic", metadata !"fpexcept.strict") #5
  store double %add24, double* %qkdi_2, align 8
  br label %for.cond, !llvm.loop !6

for.end:                                          ; preds = %for.cond
  %26 = load double, double* %s, align 8
  %27 = load double, double* %y.addr, align 8
  %div = call double @llvm.experimental.constrained.fdiv.f64(double %26, double %27, metadata !"round.dynamic", metadata !"fpexcept.strict") #5
  %28 = load double*, double** %out.addr, align 8
  %arrayidx25 = getelementptr inbounds double, double* %28, i64 0
  store double %div, double* %arrayidx25, align 8
  %29 = load double, double* %r, align 8
  %30 = load double*, double** %out.addr, align 8
  %arrayidx26 = getelementptr inbounds double, double* %30, i64 1
  store double %29, double* %arrayidx26, align 8
  %call = call i32 @qkcg_fp_pending() #6
  %tobool27 = icmp ne i32 %call, 0
  br i1 %tobool27, label %if.then28, label %if.end29

if.then28:                                        ; preds = %for.end
  store i32 1, i32* %rc, align 4
  br label %if.end29

if.end29:                                         ; preds = %if.then28, %for.end
  br label %CMPEND

QKCHKB:                                           ; preds = %CHECKB_1, %CHECKB_0
  call void @qkcg_fp_clear() #6
  %31 = load i32, i32* %qkchkb, align 4
  %call30 = call i32 @qk_checked(i32 noundef %31) #6
  %tobool31 = icmp ne i32 %call30, 0
  br i1 %tobool31, label %if.then32, label %if.end33

if.then32:                                        ; preds = %QKCHKB
  store i32 1, i32* %rc, align 4
  br label %CMPEND

if.end33:                                         ; preds = %QKCHKB
  %32 = load i32, i32* %qkchkb, align 4
  switch i32 %32, label %sw.epilog [
    i32 0, label %sw.bb
    i32 1, label %sw.bb34
  ]

sw.bb:                                            ; preds = %if.end33
  br label %ENDB_0

sw.bb34:                                          ; preds = %if.end33
  br label %ENDB_1

sw.epilog:                                        ; preds = %if.end33
  br label %CMPEND

CMPEND:                                           ; preds = %sw.epilog, %if.then32, %if.end29, %if.then6
  %33 = load i32, i32* %rc, align 4
  store i32 %33, i32* %retval, align 4
  store i32 1, i32* %cleanup.dest.slot, align 4
  br label %cleanup35

cleanup35:                                        ; preds = %CMPEND, %cleanup21, %cleanup
  %34 = bitcast double* %r to i8*
  call void @llvm.lifetime.end.p0i8(i64 8, i8* %34) #4
  %35 = bitcast double* %s to i8*
  call void @llvm.lifetime.end.p0i8(i64 8, i8* %35) #4
  %36 = bitcast i32* %rc to i8*
  call void @llvm.lifetime.end.p0i8(i64 4, i8* %36) #4
  %37 = bitcast i32* %qkchkb to i8*
  call void @llvm.lifetime.end.p0i8(i64 4, i8* %37) #4
  %38 = load i32, i32* %retval, align 4
  ret i32 %38
}

; Function Attrs: argmemonly nofree nosync nounwind willreturn
declare void @llvm.lifetime.start.p0i8(i64 immarg, i8* nocapture) #1

; Function Attrs: inaccessiblememonly nofree nosync nounwind willreturn
declare double @llvm.experimental.constrained.sitofp.f64.i32(i32, metadata, metadata) #2

; Function Attrs: inaccessiblememonly nofree nosync nounwind willreturn
declare double @llvm.experimental.constrained.fmul.f64(double, double, metadata, metadata) #2

; Function Attrs: inaccessiblememonly nofree nosync nounwind willreturn
declare i1 @llvm.experimental.constrained.fcmp.f64(double, double, metadata, metadata) #2

; Function Attrs: inaccessiblememonly nofree nosync nounwind willreturn
declare double @llvm.experimental.constrained.fadd.f64(double, double, metadata, metadata) #2

; Function Attrs: argmemonly nofree nosync nounwind willreturn
declare void @llvm.lifetime.end.p0i8(i64 immarg, i8* nocapture) #1

; Function Attrs: inaccessiblememonly nofree nosync nounwind willreturn
declare i1 @llvm.experimental.constrained.fcmps.f64(double, double, metadata, metadata) #2

; Function Attrs: inaccessiblememonly nofree nosync nounwind willreturn
declare double @llvm.experimental.constrained.fdiv.f64(double, double, metadata, metadata) #2

declare i32 @qkcg_fp_pending() #3

declare void @qkcg_fp_clear() #3

declare i32 @qk_checked(i32 noundef) #3

attributes #0 = { nounwind strictfp "frame-pointer"="none" "min-legal-vector-width"="0" "no-builtins" "no-trapping-math"="true" "stack-protector-buffer-size"="8" "strictfp" }
attributes #1 = { argmemonly nofree nosync nounwind willreturn }
attributes #2 = { inaccessiblememonly nofree nosync nounwind willreturn }
attributes #3 = { "frame-pointer"="none" "no-builtins" "no-trapping-math"="true" "stack-protector-buffer-size"="8" }
attributes #4 = { nounwind strictfp }
attributes #5 = { strictfp }
attributes #6 = { nobuiltin strictfp "no-builtins" }

!llvm.module.flags = !{!0, !1, !2}

!0 = !{i32 1, !"wchar_size", i32 4}
!1 = !{i32 7, !"PIC Level", i32 2}
!2 = !{i32 7, !"PIE Level", i32 2}
!4 = distinct !{!4, !5}
!5 = !{!"llvm.loop.mustprogress"}
!6 = distinct !{!6, !5}
